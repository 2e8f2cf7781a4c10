// The version box: the product's name and version, a copyright line and a
// button that opens the licence agreement topic of the help file.
#pragma once

#include "platform/Forms.h"

class TAboutBox : public TForm {
public:
    TAboutBox();
    TPanel* Panel1;
    TImage* ProgramIcon;
    TLabel* ProductName;
    TLabel* Version;
    TLabel* Copyright;
    TLabel* Label8;
    TButton* OKButton;
    TBitBtn* LicenseBtn;

    void OKButtonClick(TObject* Sender);
    void LicenseBtnClick(TObject* Sender);
};

extern TAboutBox* AboutBox;
