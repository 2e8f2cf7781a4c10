#include "platform/HelpMacro.h"

#include <QStringList>

namespace {

// Reads a macro's text from its start, white space between the parts passed
// over.
class TMacroReader {
public:
    explicit TMacroReader(const QString& Text) : FText(Text) {}

    // The name at this place: letters, digits and '_'.
    QString Name() {
        SkipSpace();
        const qsizetype start = FAt;
        while (FAt < FText.size() && (FText[FAt].isLetterOrNumber() || FText[FAt] == u'_')) ++FAt;
        return FText.mid(start, FAt - start);
    }
    // Takes C when it comes next.
    bool Take(QChar C) {
        SkipSpace();
        if (FAt >= FText.size() || FText[FAt] != C) return false;
        ++FAt;
        return true;
    }
    // An argument in "" or `'; false when none comes next or it is not closed.
    bool Argument(QString& Arg) {
        SkipSpace();
        if (FAt >= FText.size() || (FText[FAt] != u'"' && FText[FAt] != u'`')) return false;
        const QChar close = FText[FAt] == u'`' ? u'\'' : u'"';
        for (++FAt; FAt < FText.size() && FText[FAt] != close; ++FAt) {
            if (FText[FAt] == u'\\' && FAt + 1 < FText.size()) ++FAt;
            Arg += FText[FAt];
        }
        if (FAt >= FText.size()) return false;
        ++FAt;
        return true;
    }
    bool AtEnd() {
        SkipSpace();
        return FAt == FText.size();
    }

private:
    void SkipSpace() {
        while (FAt < FText.size() && FText[FAt].isSpace()) ++FAt;
    }

    const QString& FText;
    qsizetype FAt = 0;
};

// Splits a macro of the form Name("arg", "arg", ...); false when it has
// another form.
bool SplitMacro(const QString& Text, QString& Name, QStringList& Args) {
    TMacroReader reader(Text);
    Name = reader.Name();
    if (Name.isEmpty() || !reader.Take(u'(')) return false;
    if (!reader.Take(u')')) {
        do {
            QString arg;
            if (!reader.Argument(arg)) return false;
            Args.push_back(arg);
        } while (reader.Take(u','));
        if (!reader.Take(u')')) return false;
    }
    return reader.AtEnd();
}

}  // namespace

std::string MakeJumpId(const std::string& File, const std::string& Context) {
    std::string macro = "JumpID(\"" + File + "\",\"" + Context + "\")";
    if (macro.size() > MacroLimit) macro.resize(MacroLimit);
    return macro;
}

std::optional<TJumpId> ReadJumpId(const QString& Text) {
    QString name;
    QStringList args;
    if (!SplitMacro(Text, name, args)) return std::nullopt;
    if (name.compare(QStringLiteral("JumpID"), Qt::CaseInsensitive) != 0 || args.size() != 2) return std::nullopt;
    return TJumpId{args[0], args[1]};
}
