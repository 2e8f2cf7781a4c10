// The help file's format, read into topics of HTML for the help window.
// Nothing here uses Qt's widgets; nothing here keeps state.
//
// The help file is a text file of our own making, never HTML: every character
// of it reaches the window escaped, and the only markup is what the reader
// knows. So a help file can neither run nor fetch anything.
//
//   QUORBIT-HELP 1                 first line, always
//   .title Quorbit Help            the name of the help, shown in the title bar
//   # a comment                    (a '#' in the first column)
//   .topic Contents Using Quorbit  a topic: its context string and its title;
//                                  the first topic is the contents topic
//   == Heading                     a heading inside a topic
//   - item                         a bulleted item
//   1. item                        a numbered item (the numbers are counted)
//   | text                         a line of preformatted text
//   text                           a paragraph; a blank line ends a paragraph
//                                  or an item, and a line that is none of the
//                                  above continues it
//
// Inside a line: *bold*, {red:text}, {navy:text} and {green:text} in those
// colours, {text|Context} a link to another topic of the file, and a
// backslash that makes the next character plain.
//
// Lines end in "\n" (a "\r" before it is dropped), and spaces and tabs at a
// line's end do not count.
#pragma once

#include <QString>

#include <vector>

struct THelpTopic {
    QString Context;  // letters, digits, '_' and '.'
    QString Title;    // the context string when the .topic line gives none
    // The topic as the window shows it: an <h1> of the title, then <h2>,
    // <p>, <ul>, <ol> (of <li>) and <pre> blocks, each beginning on a line
    // of its own, with nothing before the first or after the last. Inside
    // them <b>, <span style="color:#rrggbb"> and <a href="topic:Context">
    // alone; every other character of the file escaped.
    QString Html;
};

struct THelpFile {
    QString Title = QStringLiteral("Help");
    // In the order of the file; the first is the contents topic.
    std::vector<THelpTopic> Topics;

    // The index of the topic with Context, the case of its letters aside;
    // -1 when the file has none.
    int Find(const QString& Context) const;
};

// Reads Text as a help file: true with File made of it; false with Error
// saying "line N: " and what is wrong there, and File as it was. Text is
// refused when it does not begin with the format's first line, when a line
// breaks the format (text before the first topic, a .title after it, a topic
// without a context string or with one taken already, a '{' without its '}',
// braces that are neither a colour nor a link), when there is no topic, or
// when a link names no topic of the file (a link may lead to a topic further
// on). Said is the first line that breaks the format; without one, a file
// with no topic; then the first link to no topic.
bool ParseHelpFile(const QString& Text, THelpFile& File, QString& Error);
