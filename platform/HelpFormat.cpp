#include "platform/HelpFormat.h"

#include <QRegularExpression>
#include <QStringList>

#include <utility>

int THelpFile::Find(const QString& Context) const {
    for (std::size_t i = 0; i < Topics.size(); ++i)
        if (Topics[i].Context.compare(Context, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

namespace {

// A context string, as a topic line and a link give it.
const char* const ContextPattern = "[A-Za-z0-9_.]+";

// ---- inside a line ---------------------------------------------------------------

// The index of the '}' that closes the '{' at Open, with what lies between
// put in Inner without its backslashes; Text.size() when nothing closes it.
qsizetype ReadBraces(const QString& Text, qsizetype Open, QString& Inner) {
    qsizetype i = Open + 1;
    for (; i < Text.size() && Text[i] != u'}'; ++i) {
        if (Text[i] == u'\\' && i + 1 < Text.size()) ++i;
        Inner += Text[i];
    }
    return i;
}

// What a pair of braces holds, a colour or a link, added to Html; false with
// Problem set when it is neither.
bool AddBraces(const QString& Inner, QString& Html, QStringList& Links, QString& Problem) {
    static const std::pair<const char*, const char*> colours[] = {
        {"red", "#ff0000"}, {"navy", "#000080"}, {"green", "#008000"}};
    for (const auto& [name, rgb] : colours) {
        const QString prefix = QString::fromLatin1(name) + u':';
        if (Inner.startsWith(prefix)) {
            Html += QStringLiteral("<span style=\"color:%1\">%2</span>")
                        .arg(QString::fromLatin1(rgb), Inner.mid(prefix.size()).toHtmlEscaped());
            return true;
        }
    }
    const qsizetype bar = Inner.lastIndexOf(u'|');
    if (bar <= 0 || bar == Inner.size() - 1) {
        Problem = QStringLiteral("'{%1}' is neither a colour nor a link").arg(Inner);
        return false;
    }
    const QString context = Inner.mid(bar + 1).trimmed();
    static const QRegularExpression contextOnly(QStringLiteral("^%1$").arg(QString::fromLatin1(ContextPattern)));
    if (!contextOnly.match(context).hasMatch()) {
        Problem = QStringLiteral("'%1' is not a context string").arg(context);
        return false;
    }
    Links.push_back(context);
    Html += QStringLiteral("<a href=\"topic:%1\">%2</a>").arg(context, Inner.left(bar).toHtmlEscaped());
    return true;
}

// The markup inside a line, added to Html with the context strings of its
// links added to Links; false with Problem set when the line breaks it. A
// bold left open closes at the end of the text.
bool AddInline(const QString& Text, QString& Html, QStringList& Links, QString& Problem) {
    bool bold = false;
    QString plain;
    auto flush = [&] {
        Html += plain.toHtmlEscaped();
        plain.clear();
    };
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == u'\\' && i + 1 < Text.size()) {
            plain += Text[++i];
        } else if (c == u'*') {
            flush();
            Html += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
            bold = !bold;
        } else if (c == u'{') {
            QString inner;
            i = ReadBraces(Text, i, inner);
            if (i >= Text.size()) {
                Problem = QStringLiteral("a '{' without its '}'");
                return false;
            }
            flush();
            if (!AddBraces(inner, Html, Links, Problem)) return false;
        } else {
            plain += c;
        }
    }
    flush();
    if (bold) Html += QStringLiteral("</b>");
    return true;
}

// ---- the lines of a file -----------------------------------------------------------

// Reads a file line by line into FFile. A paragraph or an item is gathered
// as written until it ends, and made HTML then; every line of it is checked
// (and its links noted) as it is read, so that an error names its line.
class THelpParser {
public:
    bool Parse(const QString& Text, THelpFile& File, QString& Error);

private:
    enum TBlock { bkNone, bkParagraph, bkBullets, bkNumbers, bkPre };
    struct TLink {
        QString Context;
        int Line;
    };

    bool Fail(const QString& Message) {
        FError = QStringLiteral("line %1: %2").arg(FLine).arg(Message);
        return false;
    }
    // Each takes one line, without its line end; false once it has failed.
    bool ReadHeader(const QString& Line);
    bool ReadLine(const QString& Line);
    bool ReadTitle(const QString& Line);
    bool ReadTopic(const QString& Line);
    bool ReadText(const QString& Line);
    // After the last line: the topics closed, the links looked up.
    bool Finish(int LineCount);

    // Text's markup added to Html, its links noted at this line.
    bool Inline(const QString& Text, QString& Html);
    bool AddHeading(const QString& Text);
    bool StartBlock(TBlock Kind, const QString& Text);
    bool Continue(const QString& Text);
    void EndItem();
    void EndBlock();

    THelpFile FFile;
    THelpTopic* FTopic = nullptr;  // the last of FFile's, once there is one
    TBlock FBlock = bkNone;
    bool FInItem = false;
    QString FText;  // the paragraph or item being gathered, as written
    std::vector<TLink> FLinks;
    QString FError;
    int FLine = 0;
};

bool THelpParser::Parse(const QString& Text, THelpFile& File, QString& Error) {
    const QStringList lines = Text.split(u'\n');
    bool ok = true;
    for (qsizetype i = 0; ok && i < lines.size(); ++i) {
        FLine = int(i) + 1;
        QString line = lines[i];
        while (line.endsWith(u'\r') || line.endsWith(u' ') || line.endsWith(u'\t')) line.chop(1);
        ok = i == 0 ? ReadHeader(line) : ReadLine(line);
    }
    ok = ok && Finish(int(lines.size()));
    if (!ok) {
        Error = FError;
        return false;
    }
    File = std::move(FFile);
    return true;
}

bool THelpParser::ReadHeader(const QString& Line) {
    if (Line != QStringLiteral("QUORBIT-HELP 1")) return Fail(QStringLiteral("not a Quorbit help file"));
    return true;
}

bool THelpParser::ReadLine(const QString& Line) {
    if (Line.startsWith(u'#')) return true;
    if (Line.startsWith(QStringLiteral(".title"))) return ReadTitle(Line);
    if (Line.startsWith(QStringLiteral(".topic"))) return ReadTopic(Line);
    if (Line.isEmpty()) {
        if (FTopic) EndBlock();
        return true;
    }
    if (!FTopic) return Fail(QStringLiteral("text before the first topic"));
    return ReadText(Line);
}

bool THelpParser::ReadTitle(const QString& Line) {
    if (FTopic) return Fail(QStringLiteral(".title after the first topic"));
    FFile.Title = Line.mid(6).trimmed();
    return true;
}

bool THelpParser::ReadTopic(const QString& Line) {
    static const QRegularExpression topicLine(
        QStringLiteral("^\\.topic\\s+(%1)\\s*(.*)$").arg(QString::fromLatin1(ContextPattern)));
    const auto m = topicLine.match(Line);
    if (!m.hasMatch()) return Fail(QStringLiteral("a topic needs a context string"));
    if (FTopic) EndBlock();
    const QString context = m.captured(1);
    if (FFile.Find(context) >= 0) return Fail(QStringLiteral("a second topic '%1'").arg(context));
    const QString title = m.captured(2).isEmpty() ? context : m.captured(2);
    FFile.Topics.push_back({context, title, QStringLiteral("<h1>%1</h1>\n").arg(title.toHtmlEscaped())});
    FTopic = &FFile.Topics.back();
    return true;
}

bool THelpParser::ReadText(const QString& Line) {
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\.\\s+(.*)$"));
    if (Line.startsWith(QStringLiteral("== "))) return AddHeading(Line.mid(3).trimmed());
    if (Line.startsWith(u'|')) return StartBlock(bkPre, Line.mid(Line.startsWith(QStringLiteral("| ")) ? 2 : 1));
    if (Line.startsWith(QStringLiteral("- "))) return StartBlock(bkBullets, Line.mid(2).trimmed());
    if (const auto m = numbered.match(Line); m.hasMatch()) return StartBlock(bkNumbers, m.captured(1));
    if (FInItem) return Continue(Line.trimmed());
    return StartBlock(bkParagraph, Line.trimmed());
}

bool THelpParser::Finish(int LineCount) {
    if (FTopic) EndBlock();
    // A line break after a topic's last </pre> would show as a space.
    for (THelpTopic& topic : FFile.Topics) topic.Html = topic.Html.trimmed();
    if (FFile.Topics.empty()) {
        FLine = LineCount;
        return Fail(QStringLiteral("no topic"));
    }
    for (const TLink& link : FLinks) {
        if (FFile.Find(link.Context) >= 0) continue;
        FLine = link.Line;
        return Fail(QStringLiteral("a link to '%1', which is no topic of the file").arg(link.Context));
    }
    return true;
}

bool THelpParser::Inline(const QString& Text, QString& Html) {
    QStringList links;
    QString problem;
    if (!AddInline(Text, Html, links, problem)) return Fail(problem);
    for (const QString& context : links) FLinks.push_back({context, FLine});
    return true;
}

bool THelpParser::AddHeading(const QString& Text) {
    EndBlock();
    QString html;
    if (!Inline(Text, html)) return false;
    FTopic->Html += QStringLiteral("<h2>") + html + QStringLiteral("</h2>\n");
    return true;
}

bool THelpParser::StartBlock(TBlock Kind, const QString& Text) {
    QString html;
    if (!Inline(Text, html)) return false;
    if (FBlock != Kind || Kind == bkParagraph) {
        EndBlock();
        if (Kind == bkBullets) FTopic->Html += QStringLiteral("<ul>\n");
        if (Kind == bkNumbers) FTopic->Html += QStringLiteral("<ol>\n");
        if (Kind == bkPre) FTopic->Html += QStringLiteral("<pre>");
        FBlock = Kind;
    } else {
        EndItem();
    }
    if (Kind == bkPre) {
        // Preformatted lines are written out at once, one line each.
        FTopic->Html += html + u'\n';
        return true;
    }
    FText = Text;
    FInItem = true;
    return true;
}

bool THelpParser::Continue(const QString& Text) {
    QString html;
    if (!Inline(Text, html)) return false;
    FText += u' ' + Text;
    return true;
}

void THelpParser::EndItem() {
    if (!FInItem) return;
    // Its lines were checked, and their links noted, as they were read.
    QString html, problem;
    QStringList links;
    AddInline(FText, html, links, problem);
    if (FBlock == bkParagraph)
        FTopic->Html += QStringLiteral("<p>") + html + QStringLiteral("</p>\n");
    else
        FTopic->Html += QStringLiteral("<li>") + html + QStringLiteral("</li>\n");
    FText.clear();
    FInItem = false;
}

void THelpParser::EndBlock() {
    EndItem();
    if (FBlock == bkBullets) FTopic->Html += QStringLiteral("</ul>\n");
    if (FBlock == bkNumbers) FTopic->Html += QStringLiteral("</ol>\n");
    if (FBlock == bkPre) FTopic->Html += QStringLiteral("</pre>\n");
    FBlock = bkNone;
}

}  // namespace

bool ParseHelpFile(const QString& Text, THelpFile& File, QString& Error) {
    return THelpParser().Parse(Text, File, Error);
}
