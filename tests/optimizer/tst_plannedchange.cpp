/*
 * Checks the JSON line made for each kind of planned change: move, delete, playlist and import
 * file. Every row pairs a change with the object its line should parse to. The test looks at the
 * raw bytes first, for what parsing would hide, and then parses the line and compares objects.
 */
#include "optimizer/plannedchange.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Lets QtTest store this type in a data column and fetch it again.
Q_DECLARE_METATYPE(PlannedChange)

// The lines the tool prints for a plan: each one JSON object, "op" first, names spelled so that
// any JSON reader gets them back exactly.
class TestPlannedChange : public QObject
{
    Q_OBJECT
private slots:
    void line_data();
    void line();
};

void TestPlannedChange::line_data()
{
    QTest::addColumn<PlannedChange>("change");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("move") << PlannedChange::move("a.mp3", "My Songs/a.mp3")
                          << QJsonObject {
                                     {"op", "move"}, {"from", "a.mp3"}, {"to", "My Songs/a.mp3"}};
    // Holds quotes, a backslash, a tab, a newline and two non-ASCII letters or signs, written as
    // UTF-8 bytes.
    const QString odd = QString::fromUtf8("Cant\xc3\xa0 \"x\" \\ tab\t new\nline \xe2\x82\xac.mid");
    QTest::newRow("names that need escaping")
            << PlannedChange::move(odd, "B/" + odd)
            << QJsonObject {{"op", "move"}, {"from", odd}, {"to", "B/" + odd}};
    QTest::newRow("delete") << PlannedChange::remove("Old/readme.txt")
                            << QJsonObject {{"op", "delete"}, {"path", "Old/readme.txt"}};
    QTest::newRow("playlist") << PlannedChange::playlist(
            "System/Playlist/a.lst",
            3) << QJsonObject {{"op", "playlist"}, {"path", "System/Playlist/a.lst"}, {"lines", 3}};
    QTest::newRow("import file") << PlannedChange::importFile(
            12, 4) << QJsonObject {{"op", "import-file"}, {"insert", 12}, {"delete", 4}};
}

void TestPlannedChange::line()
{
    QFETCH(PlannedChange, change);
    QFETCH(QJsonObject, expected);
    const QByteArray line = change.toJsonLine();
    // No newline may appear, not even at the end, or a reader taking one object per line would
    // break on such names.
    QVERIFY2(!line.contains('\n'), line.constData());
    // Key order has to be checked on the bytes, because QJsonObject keeps its keys sorted and
    // comparing objects ignores the order written.
    QVERIFY2(line.startsWith("{\"op\":"), line.constData());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(doc.object(), expected);
}

QTEST_GUILESS_MAIN(TestPlannedChange)
#include "tst_plannedchange.moc"
