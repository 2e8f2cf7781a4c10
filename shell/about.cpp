/*
 * Builds a small fixed window in its constructor and answers its two buttons. The constructor
 * creates the controls, wires the buttons' clicks to the two handlers and finally scales the whole
 * layout. One handler closes the window; the other jumps to a help topic and leaves it open.
 */
#include "shell/about.h"

#include "platform/Scaling.h"
#include "shell/Glyphs.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox() {
    Name = "AboutBox";
    SetCaption("Version");
    SetClientSize(437, 162);
    SetPosition(poScreenCenter);
    SetFont(TFont{"MS Sans Serif", -14, false, clWindowText});

    Panel1 = Make<TPanel>(this);
    Panel1->Name = "Panel1";
    Panel1->SetBounds(14, 10, 408, 95);
    Panel1->SetBevels(TPanel::bvLowered, TPanel::bvRaised, 1, false);
    Panel1->SetTabOrder(0);

    // Controls made on Panel1 are placed from its corner, so the icon at 10, 10 lands at 24, 20 in
    // the window.
    ProgramIcon = Make<TImage>(Panel1);
    ProgramIcon->Name = "ProgramIcon";
    ProgramIcon->SetBounds(10, 10, 42, 47);
    ProgramIcon->SetPicture(ProgramIcon32());

    ProductName = Make<TLabel>(Panel1);
    ProductName->Name = "ProductName";
    ProductName->SetBounds(69, 10, 135, 25);
    ProductName->SetFont(TFont{"MS Sans Serif", -17, true, clBlack});
    ProductName->SetCaption("Quorbit");

    Version = Make<TLabel>(Panel1);
    Version->Name = "Version";
    // With automatic sizing off, the label keeps the bounds given next, whatever its caption.
    Version->SetAutoSize(false);
    Version->SetBounds(169, 12, 115, 25);
    Version->SetCaption("Version 1.0");

    Copyright = Make<TLabel>(Panel1);
    Copyright->Name = "Copyright";
    Copyright->SetAutoSize(false);
    Copyright->SetBounds(67, 35, 271, 20);
    Copyright->SetCaption("Copyright 2026 The Quorbit authors");

    Label8 = Make<TLabel>(Panel1);
    Label8->Name = "Label8";
    Label8->SetAutoSize(false);
    Label8->SetBounds(67, 56, 207, 24);
    Label8->SetCaption("Released under the MIT licence.");

    OKButton = Make<TButton>(this);
    OKButton->Name = "OKButton";
    OKButton->SetBounds(168, 116, 92, 32);
    OKButton->SetCaption("OK");
    OKButton->SetDefault(true);
    OKButton->ModalResult = mrOk;
    OKButton->SetTabOrder(1);
    // The form's own record of the default button; change it together with SetDefault.
    DefaultButton = OKButton;
    OKButton->OnClick = [this](TObject* s) { OKButtonClick(s); };

    LicenseBtn = Make<TBitBtn>(this);
    LicenseBtn->Name = "LicenseBtn";
    LicenseBtn->SetBounds(269, 116, 152, 32);
    LicenseBtn->SetCaption("License Agreement");
    LicenseBtn->SetTabOrder(2);
    LicenseBtn->OnClick = [this](TObject* s) { LicenseBtnClick(s); };

    // Laid out for 120 pixels per inch and a text height of 16.
    ScaleForm(*this, Screen->PixelsPerInch(), 120, 16);
    // Comes after ScaleForm, which needs every control in place: one made later would keep its
    // unscaled bounds.
    SetDialogFrame(true);
}

void TAboutBox::OKButtonClick(TObject*) {
    Close();
}

void TAboutBox::LicenseBtnClick(TObject*) {
    // The string is the topic's key and must match the help file.
    Application->HelpJump("LicenseAgreement");
}
