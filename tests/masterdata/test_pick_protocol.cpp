// The pick protocol's tables: who receives a chosen warehouse or product.
#include "masterdata/pick_protocol.h"

#include <QSqlField>
#include <QtTest>

using namespace vkt;

namespace
{
// A row of a chooser's data set from "field=value" entries; "field" alone is NULL.
QSqlRecord Row(const QStringList &fields)
{
    // Each entry becomes one field. A value that parses as a number makes a Double field, anything
    // else a string field. An entry without '=' never gets a value, so the field is NULL. For
    // "售价", indexOf gives -1, mid(0) is the name itself, which does not parse, so the field is a
    // NULL string.
    QSqlRecord r;
    for (const QString &f : fields) {
        const int eq = f.indexOf('=');
        const QString name = eq < 0 ? f : f.left(eq);
        bool isNumber = false;
        const double n = f.mid(eq + 1).toDouble(&isNumber);
        QSqlField field(name, isNumber ? QMetaType(QMetaType::Double) : QMetaType(QMetaType::QString));
        if (eq >= 0)
            field.setValue(isNumber ? QVariant(n) : QVariant(f.mid(eq + 1)));
        r.append(field);
    }
    return r;
}

// Flattens (column, text) pairs into "1=P1;2=电饭煲;3=12.5", in the order given, so a whole write
// list compares as one string and order mismatches show up.
QString Writes(const QList<QPair<int, QString>> &writes)
{
    QStringList out;
    for (const auto &[column, text] : writes)
        out << QString::number(column) + "=" + text;
    return out.join(';');
}
} // namespace

// Checks the pick tables without windows: which window and control get a chosen warehouse, and
// which grid cells get a chosen product's fields.
class PickProtocolTest : public QObject
{
    Q_OBJECT
  private slots:
    void warehouse_data();
    void warehouse();
    void product_data();
    void product();
    void orderLine();
};

void PickProtocolTest::warehouse_data()
{
    // Columns give the callers that asked, whether the click picks, and the target window and
    // control. Empty texts mean no target.
    QTest::addColumn<QStringList>("callers"); // the callers that asked, in turn; empty: opened from the main window
    QTest::addColumn<bool>("picks");
    QTest::addColumn<QString>("window"); // empty: nothing written
    QTest::addColumn<QString>("control");
    // Two callers in turn: the second, "Form8_MDCK", replaces the first, so the pick goes to
    // YK_mck.
    QTest::newRow("two callers in turn") << QStringList{"Form8_YCK", "Form8_MDCK"} << true << "TForm8"
                                         << "YK_mck";
    QTest::newRow("source warehouse") << QStringList{"Form8_YCK"} << true << "TForm8"
                                      << "YK_yck";
    QTest::newRow("record editor, second box") << QStringList{"EditData2"} << true << "TEditData"
                                               << "Edit12";
    QTest::newRow("record editor, first box") << QStringList{"EditData"} << true << "TEditData"
                                              << "Edit10";
    QTest::newRow("stocktaking entry") << QStringList{"Form22"} << true << "TForm22"
                                       << "Edit1";
    QTest::newRow("stock query") << QStringList{"Form12"} << true << "TForm12"
                                 << "KC_ck";
    // An unknown caller still counts as a pick, but has no target, so nothing is written and the
    // pick just ends.
    QTest::newRow("unknown caller ends the pick") << QStringList{"Form99"} << true << ""
                                                  << "";
    QTest::newRow("names are case-sensitive") << QStringList{"form3"} << true << ""
                                              << "";
    QTest::newRow("opened from the main window") << QStringList{} << false << ""
                                                 << "";
}

void PickProtocolTest::warehouse()
{
    QFETCH(QStringList, callers);
    QFETCH(bool, picks);
    QFETCH(QString, window);
    QFETCH(QString, control);
    // mode and caller start as the main window's entry leaves them. Each caller that asks sets
    // select mode and replaces the caller, so only the last one counts.
    QString mode = kPickNormal; // the main window's entry sets "NOR"
    QString caller = "NULL";
    for (const QString &c : callers) {
        mode = kPickSelect;
        caller = c;
    }
    // Whatever the case, TakeWarehousePick puts mode back to normal, which the next compare checks
    // for every row.
    const WarehousePickStep step = TakeWarehousePick(mode, caller);
    QCOMPARE(step.picks, picks);
    QCOMPARE(mode, kPickNormal);
    QCOMPARE(step.target ? QString(step.target->window) : QString(), window);
    QCOMPARE(step.target ? QString(step.target->control) : QString(), control);
    // A second click in the same list no longer picks.
    QVERIFY(!TakeWarehousePick(mode, caller).picks);
}

void PickProtocolTest::product_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QString>("writes"); // "-": the tag is unknown, nothing written, chooser stays open
    QTest::addColumn<bool>("modal");
    // A full row holding every field the tables read, so each case shows which fields it writes
    // and to which cell.
    const QStringList full = {"条码=P1", "名称=电饭煲", "货号=H1", "规格=5L", "型号=X", "进价=12.5", "售价=19.9"};
    QTest::newRow("inbound") << "3" << full << "1=P1;2=电饭煲;3=12.5" << true;
    // Outbound writes the sale price to cell 3 and the purchase price to cell 5; inbound writes
    // only the purchase price, to cell 3.
    QTest::newRow("outbound") << "5" << full << "1=P1;2=电饭煲;3=19.9;5=12.5" << true;
    // A NULL sale price writes nothing to cell 3, while the purchase price still goes to cell 5.
    QTest::newRow("outbound, no sale price")
        << "5" << QStringList{"条码=P1", "名称=电饭煲", "售价", "进价=2"} << "1=P1;2=电饭煲;5=2" << true;
    QTest::newRow("transfer") << "8" << full << "1=P1;2=电饭煲;3=H1;4=5L;5=X" << false;
    QTest::newRow("stocktaking") << "22" << full << "1=P1;2=电饭煲;3=H1" << false;
    QTest::newRow("order") << "11" << full << "1=P1;2=电饭煲;3=19.9" << false;
    // A row with only the field "1", as before any search: none of the table's fields is present,
    // so nothing is written, though the tag is known.
    QTest::newRow("before any search") << "3" << QStringList{"1=1"} << "" << true;
    // Tag "4" and an empty tag have no caller; the test then only checks that the lookup returns
    // null.
    QTest::newRow("unknown tag") << "4" << full << "-" << false;
    QTest::newRow("no tag yet") << "" << full << "-" << false;
}

void PickProtocolTest::product()
{
    QFETCH(QString, tag);
    QFETCH(QStringList, row);
    QFETCH(QString, writes);
    QFETCH(bool, modal);
    // Null for an unknown tag; the "-" rows check only that.
    const ProductCaller *caller = FindProductCaller(tag);
    if (writes == "-") {
        QVERIFY(!caller);
        return;
    }
    QVERIFY(caller);
    QCOMPARE(caller->modal, modal);
    QCOMPARE(Writes(CellWrites(caller->cells, Row(row))), writes);
}

void PickProtocolTest::orderLine()
{
    // 名称 is NULL, so cell 2 gets no write. The counts are Doubles and come out as "3" and "0.5".
    const QSqlRecord line = Row({"条码=6901", "名称", "应扫数量=3", "已扫数量=0.5"});
    QCOMPARE(Writes(CellWrites(OrderLinePickCells(), line)), QString("1=6901;3=3;4=0.5"));
    // A NULL field reads as an empty text.
    QCOMPARE(FieldText(line, "名称"), QString());
    QCOMPARE(FieldText(line, "条码"), QString("6901"));
}

QTEST_GUILESS_MAIN(PickProtocolTest)
#include "test_pick_protocol.moc"
