// The layout check on small planted trees: an upward include and a window
// reaching into another window are caught with file and line; what the
// layout allows passes.
#include "include_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using vkt::layout::CheckIncludes;

namespace
{

// "path=text" pairs; "\n" separates lines inside a text.
using Tree = QStringList;

// Splits each entry at its first '=': the body is everything after it, so a body may itself
// contain '='. The parent folder is made first. A failed QVERIFY here ends only Plant, but the
// test is still marked as failed.
void Plant(const QString &root, const Tree &tree)
{
    for (const QString &entry : tree) {
        const QString path = entry.section(QLatin1Char('='), 0, 0);
        const QString body = entry.section(QLatin1Char('='), 1);
        QDir(root).mkpath(QFileInfo(path).path());
        QFile f(QDir(root).filePath(path));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(body.toUtf8());
    }
}

// The extern line makes this a window header for the check. Several rows plant it to test who may
// include a window.
const QString kWindowB = QStringLiteral("printing/b_window.h=#pragma once\nclass TB;\nextern TB *B;\n");

} // namespace

class IncludeCheckTest : public QObject
{
    Q_OBJECT
  private slots:
    // Each row lists the faults it expects as "file:line", in the order CheckIncludes returns
    // them. Included headers need not exist in the planted tree.
    void planted_data();
    void planted();
    void namesTheFolders();
};

void IncludeCheckTest::planted_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<QStringList>("faults"); // "file:line"

    // Here "gbk.h" resolves beside core/gbk.cpp, terminal (level 3) includes only lower folders,
    // and app may include a window, so nothing is reported. With no CMakeLists.txt the link check
    // is off.
    QTest::newRow("downward and beside")
        << Tree{"core/gbk.cpp=#include \"gbk.h\"\n#include \"db/gateway.h\"\n#include <QString>\n",
                "core/gbk.h=#pragma once\n",
                "terminal/x.cpp=#include \"documents/document_posting.h\"\n#include "
                "\"printing/print_settings.h\"\n#include \"core/gbk.h\"\n",
                "app/main.cpp=#include \"terminal/x.h\"\n#include \"printing/b_window.h\"\n", kWindowB}
        << QStringList{};
    QTest::newRow("core includes app") << Tree{"core/gbk.cpp=#include \"gbk.h\"\n\n#include \"app/main_window.h\"\n",
                                               "core/gbk.h=#pragma once\n"}
                                       << QStringList{"core/gbk.cpp:3"};
    // A file in a subfolder is judged by its first folder, so db (level 0) including core (level
    // 1) is upward.
    QTest::newRow("db includes core, in a subfolder")
        << Tree{"db/tools/make.cpp=// a tool\n#include \"core/ini_settings.h\"\n"}
        << QStringList{"db/tools/make.cpp:2"};
    QTest::newRow("stock includes masterdata, beside it")
        << Tree{"stock/s.cpp=#include \"core/gbk.h\"\n#include \"masterdata/pick_protocol.h\"\n"}
        << QStringList{"stock/s.cpp:2"};
    QTest::newRow("documents includes printing, beside it")
        << Tree{"documents/d.cpp=#include \"printing/report_form.h\"\n"} << QStringList{"documents/d.cpp:1"};
    // Blanks before and after # still make the line an include.
    QTest::newRow("documents includes terminal")
        << Tree{"documents/document_posting.h=#pragma once\n  #  include \"terminal/terminal_server.h\"\n"}
        << QStringList{"documents/document_posting.h:2"};
    // <QWidget> has no folder and is skipped; <app/login_window.h> is a path and is judged like a
    // quoted one.
    QTest::newRow("printing includes app, angle brackets")
        << Tree{"printing/a.cpp=#include <QWidget>\n#include <app/login_window.h>\n"}
        << QStringList{"printing/a.cpp:2"};
    // a_window.cpp may include its own a_window.h, since the base names match, but b_window.h has
    // another base name.
    QTest::newRow("a window includes another window")
        << Tree{"printing/a_window.cpp=#include \"a_window.h\"\n#include \"b_window.h\"\n",
                "printing/a_window.h=#pragma once\nclass TA;\nextern TA *A;\n", kWindowB}
        << QStringList{"printing/a_window.cpp:2"};
    // Downward by level, yet still refused, because only app/ may include a window header.
    QTest::newRow("a window of a higher folder includes a lower window")
        << Tree{"stock/s_window.cpp=#include \"printing/b_window.h\"\n", kWindowB}
        << QStringList{"stock/s_window.cpp:1"};
    QTest::newRow("GUI-free code includes a window")
        << Tree{"terminal/t.cpp=#include \"core/form_base_window.h\"\n#include \"printing/b_window.h\"\n",
                "core/form_base_window.h=#pragma once\nclass VktForm;\n", kWindowB}
        << QStringList{"terminal/t.cpp:2"};

    // With a CMakeLists.txt beside the folders, each folder library links
    // exactly the folder libraries whose headers it includes.
    const QString base = QStringLiteral("db/gateway.h=#pragma once\n");
    // Each USES list matches what its files include: core/a.cpp needs vkt_db, printing/p.h needs
    // vkt_core, and printing/p_window.cpp needs vkt_core_windows because form_base_window ends in
    // _window. Its include of printing/p.h needs nothing, being its own GUI-free library. The
    // LINKS spanning two lines shows an argument list that crosses lines.
    QTest::newRow("links what it includes")
        << Tree{"CMakeLists.txt=vkt_folder(db LINKS PkgConfig::SODIUM)\nvkt_folder(core USES vkt_db\n  LINKS "
                "Qt6::Gui)\n"
                "vkt_folder(printing USES vkt_core WINDOWS_USES vkt_core_windows)\n",
                base,
                "core/a.cpp=#include \"a.h\"\n#include \"db/gateway.h\"\n",
                "core/a.h=#pragma once\n",
                "core/form_base_window.h=#pragma once\n",
                "printing/p_window.cpp=#include \"core/form_base_window.h\"\n#include \"printing/p.h\"\n",
                "printing/p.h=#include \"core/a.h\"\n"}
        << QStringList{};
    QTest::newRow("a link missing") << Tree{"CMakeLists.txt=vkt_folder(db)\n\nvkt_folder(core\n  LINKS Qt6::Gui)\n",
                                            base, "core/a.cpp=#include \"db/gateway.h\"\n"}
                                    << QStringList{"CMakeLists.txt:3"};
    QTest::newRow("a link not used") << Tree{"CMakeLists.txt=vkt_folder(db)\nvkt_folder(core USES "
                                             "vkt_db)\nvkt_folder(printing USES vkt_core vkt_db)\n",
                                             base, "core/a.cpp=#include \"db/gateway.h\"\n",
                                             "printing/p.cpp=#include \"core/a.h\"\n"}
                                     << QStringList{"CMakeLists.txt:3"};
    QTest::newRow("windows link the window bases, not the GUI-free core")
        << Tree{"CMakeLists.txt=vkt_folder(core)\nvkt_folder(stock WINDOWS_USES vkt_core)\n",
                "core/form_base_window.h=#pragma once\n", "stock/s_window.h=#include \"core/form_base_window.h\"\n"}
        << QStringList{"CMakeLists.txt:2", "CMakeLists.txt:2"};
}

// Plants the row's tree in a fresh temporary folder, removed at the end, and compares the
// "file:line" places found.
void IncludeCheckTest::planted()
{
    QFETCH(Tree, tree);
    QFETCH(QStringList, faults);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Plant(dir.path(), tree);
    int files = 0;
    QStringList found;
    for (const auto &f : CheckIncludes(dir.path(), &files))
        found << QStringLiteral("%1:%2").arg(f.file).arg(f.line);
    QCOMPARE(found, faults);
    // CMakeLists.txt lies outside every known folder, so it never counts as a source file.
    QCOMPARE(files, tree.size() - tree.filter(QRegularExpression("^CMakeLists.txt=")).size());
}

// Checks the message text: the target as resolved, the target's folder, then the including file's
// folder.
void IncludeCheckTest::namesTheFolders()
{
    QTemporaryDir dir;
    Plant(dir.path(), {"core/gbk.cpp=#include \"app/main_window.h\"\n"});
    const auto faults = CheckIncludes(dir.path());
    QCOMPARE(faults.size(), 1);
    QCOMPARE(faults.first().message, QStringLiteral("includes app/main_window.h, but app/ stands above core/"));
}

QTEST_GUILESS_MAIN(IncludeCheckTest)
#include "test_include_check.moc"
