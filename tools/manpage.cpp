// SPDX-License-Identifier: GPL-3.0-or-later
#include "manpage.h"

#include "admincommands.h"

#include "store/records.h"

#include <QStringList>

namespace AdminTool {

namespace {

// Text as roff reads it: a backslash as \e, option dashes (or every dash)
// as minus signs,
// characters beyond ASCII as \[uXXXX] (so that no input encoding is
// assumed), and a line that would start with a control character guarded.
QString roff(const QString& text, bool everyDash = false)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // In "--db" the first dash counts because it starts the text and the second because a dash
        // precedes it; a dash after a space counts as well. The one in "read-only" meets none of
        // the tests and stays a plain hyphen, unless everyDash is set.
        const bool optionDash =
            c == u'-' && (everyDash || (i + 1 < text.size() && text[i + 1] == u'-') || i == 0 ||
                          text[i - 1] == u'-' || text[i - 1] == u' ');
        // The tests read from text and append to out, so a backslash added here is not escaped a
        // second time.
        if (c == u'\\')
            out += QStringLiteral("\\e");
        else if (optionDash)
            out += QStringLiteral("\\-");
        else if (c.unicode() > 0x7e)
            out += QStringLiteral("\\[u%1]").arg(c.unicode(), 4, 16, QChar(u'0')).toUpper();
        else
            out += c;
    }
    // One check at the front is enough for text that is a single line; after a line break inside
    // the text, a leading dot or apostrophe would still be taken as a request.
    if (out.startsWith(u'.') || out.startsWith(u'\''))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

// A wrapped paragraph of the help as one line of text; roff fills it.
QString paragraph(const QString& wrapped) { return roff(wrapped.split(u'\n').join(u' ')); }

// A name to be typed as shown: every dash a minus sign, which man pages
// render as the ASCII one.
QString literal(const QString& text) { return roff(text, true); }
// The text is escaped before the font switches go around it. Passing the result through roff()
// again would turn \fB into \efB and print it.
QString bold(const QString& text) { return QStringLiteral("\\fB%1\\fR").arg(literal(text)); }
QString italic(const QString& text) { return QStringLiteral("\\fI%1\\fR").arg(literal(text)); }

} // namespace

// Appends the sections in reading order. The string literals are roff already, with their dashes
// escaped by hand, while text from the command table, the notes and the questions has to pass
// through roff() or one of its wrappers first.
QString manPage(const QString& version, const QString& date)
{
    // The date goes in unescaped and unquoted, so it must not contain a space, which would split
    // it into two arguments of .TH. Both values are filled in by one arg() call, so a percent sign
    // in one is not taken for a placeholder.
    QString page = QStringLiteral(".TH ZELVORA\\-ADMIN 1 %1 \"zelvora %2\" \"User Commands\"\n")
                       .arg(date, roff(version));
    page += QStringLiteral(
        ".SH NAME\n"
        "zelvora\\-admin \\- set up and look after the register of evaluated swimmers\n"
        ".SH SYNOPSIS\n"
        ".B zelvora\\-admin\n"
        ".I COMMAND\n"
        ".RI [ OPTIONS ]\n"
        ".br\n"
        ".B zelvora\\-admin \\-\\-version\n"
        ".SH DESCRIPTION\n"
        ".B zelvora\\-admin\n"
        "creates and maintains the database that\n"
        ".BR zelvora (1)\n"
        "uses: the encrypted file, or the PostgreSQL server that the settings name.\n"
        "It reads the settings file zelvora.ini beside the program, as the program does.\n"
        "Passwords and secret answers are read from standard input, one line each,\n"
        "without echo on a terminal.\n"
        ".SH COMMANDS\n");
    // Each command becomes a .TP entry, with its synopsis as the tag and its help as the indented
    // text.
    for (const Command& command : commands()) {
        QString synopsis = bold(command.name);
        // An option named question comes out as \fB\-\-question\fR, followed by its value in
        // italics. These options carry no brackets; --db below does.
        for (const Option& option : command.options)
            synopsis +=
                u' ' + bold(QStringLiteral("--") + option.name) + u' ' + italic(option.value);
        if (command.takesDb)
            synopsis += u' ' + QStringLiteral("[%1 %2]").arg(bold(QStringLiteral("--db")),
                                                             italic(QStringLiteral("PATH")));
        if (command.takesFile)
            synopsis += u' ' + italic(QStringLiteral("FILE"));
        // .TP takes exactly the next line as the tag, so the synopsis must stay free of line
        // breaks.
        page += QStringLiteral(".TP\n") + synopsis + u'\n' + paragraph(command.help) + u'\n';
    }
    page += QStringLiteral(".TP\n") + bold(QStringLiteral("help")) +
            QStringLiteral("\nprint the commands, as this page lists them\n");
    page += QStringLiteral(".SH NOTES\n");
    // .SH already starts a paragraph, so .PP goes only between notes.
    bool first = true;
    for (const QString& note : usageNotes()) {
        if (!first)
            page += QStringLiteral(".PP\n");
        first = false;
        page += paragraph(note) + u'\n';
    }
    page += QStringLiteral(".SH SECRET QUESTIONS\n"
                           "The numbers that\n"
                           ".B \\-\\-question\n"
                           "takes:\n");
    // The number shown is the question's index in secretQuestions(), starting at 0, so reordering
    // that list renumbers the page.
    const auto& questions = secretQuestions();
    for (size_t i = 0; i < questions.size(); ++i)
        page += QStringLiteral(".TP\n.B %1\n%2\n").arg(i).arg(roff(questions[i]));
    page += QStringLiteral(
        ".SH EXIT STATUS\n"
        "0 when the command did what it was asked, 1 when it failed (the reason is on\n"
        "standard error), 2 for a command line it cannot use.\n"
        ".SH FILES\n"
        ".TP\n"
        ".I /etc/zelvora/zelvora.ini\n"
        "the settings of a packaged install, reached from the program folder\n"
        "/usr/lib/zelvora by a link; in a program folder, zelvora.ini beside the program\n"
        ".TP\n"
        ".I /etc/zelvora/zelvora.ini.rekey\n"
        "both passwords while rekey changes them, beside the settings\n"
        ".TP\n"
        ".I /var/lib/zelvora/dravel.mdb\n"
        "the shared register of a packaged install\n"
        ".SH SEE ALSO\n"
        ".BR zelvora (1)\n");
    return page;
}

} // namespace AdminTool
