// Shop generator: five years of a busy household-appliance shop, the same
// database for the same seed and scale, on SQLite or PostgreSQL.  The master
// data goes in with plain inserts; every document line goes through the
// posting module (documents/document_posting), the same calls the entry
// windows make, in transactions of about 20,000 lines, so KC, XSTJ and PDTJ
// are what the program itself makes of the lines.  At the end SQL recomputes
// them from the lines and counts what differs.  Beside the database it writes
// the product list as a spreadsheet, .xlsx through the program's writer and
// .xls through bench/write_xls.pl.
//
//   make_shop [--scale S] [--seed N] [--out FILE.db]
//             [--pg HOST:PORT:DB:USER[:PASSWORD] [--name DBNAME]]
//             [--sheets DIR | --no-sheets]
#include "pg_database.h"
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/spreadsheet_export.h"
#include "db/gateway.h"
#include "db/password_hash.h"
#include "db/schema.h"
#include "documents/document_posting.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

using namespace vkt;

namespace {

// Full-scale counts; --scale multiplies all but the warehouses.
constexpr int kProducts = 100000;
// Scaled() multiplies each of these by --scale, rounds to nearest and keeps at least 1: at scale
// 0.01 this gives 100 customers, 1,000 products and 10,000 inbound and 10,000 outbound lines.
constexpr int kCustomers = 10000;
// Not scaled: StockBook::Key packs a warehouse index into the low six bits, so this must stay
// below 64; indexes run 0 to 49 and print as CK001 to CK050.
constexpr int kWarehouses = 50;
// Employee codes 01 to 20; Stocktake assigns warehouse w's count to employee w % 20.
constexpr int kEmployees = 20;
constexpr int kInboundLines = 1000000;
constexpr int kOutboundLines = 1000000;
constexpr int kTransferLines = 100000;
constexpr int kCountedRows = 100000; // KC rows the closing stocktake counts
// CommitNow commits only between documents, so a transaction can run past this by the lines of the
// document that crossed it.
constexpr int kLinesPerTransaction = 20000;
// Five years up to a fixed day, so that the same seed gives the same rows.
const QDate kLastDay(2026, 12, 12);
// 5 × 365 + 1 days; PostLines starts kDays - 1 days before kLastDay, so its last day is kLastDay
// itself.
constexpr int kDays = 1826;

struct Options {
    double scale = 1.0;
    quint64 seed = 38;
    QString out = QStringLiteral("shop.db");
    // Non-empty selects PostgreSQL; empty writes SQLite to out.
    QString pg; // HOST:PORT:DB:USER[:PASSWORD]
    QString name = QStringLiteral("vkt_shop");
    QString sheets; // folder of the spreadsheets; empty: beside the database
    bool noSheets = false;
};

// splitmix64: the same numbers on every machine and library.
class Rng {
public:
    explicit Rng(quint64 seed) : s_(seed) {}
    quint64 Next()
    {
        // Each call advances the state by a fixed odd step and scrambles it, so the sequence
        // depends only on the seed and the number of calls made so far.
        quint64 z = (s_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Reduces modulo n, giving 0 to n - 1; n of 0 or 1 returns 0 without consuming a number.
    int Below(int n) { return n <= 1 ? 0 : int(Next() % quint64(n)); }
    // The top 53 bits divided by 2^53: a double in [0, 1), never 1.
    double Unit() { return double(Next() >> 11) / double(1ull << 53); }
    // Because Unit() is below 1, p of 1 is always true and p of 0 never.
    bool Chance(double p) { return Unit() < p; }
    // Every caller passes a non-empty vector: the fixed name lists, a warehouse's products or
    // allProducts(), or a Held() list checked beforehand.
    template <typename T> const T &Pick(const std::vector<T> &v) { return v[size_t(Below(int(v.size())))]; }

private:
    quint64 s_;
};

// One product family: MakeMasterData takes a size from sizes, builds the model from modelPrefix,
// digits and a letter, and draws the purchase price between low and high.
struct Category {
    const char *name;
    std::vector<const char *> sizes;
    const char *unit;
    const char *modelPrefix;
    int low, high; // purchase price range
};

// Built once on first call and shared by every product; its order fixes which family each draw
// selects.
const std::vector<Category> &Categories()
{
    static const std::vector<Category> c = {
        {"变频空调", {"1匹", "1.5匹", "2匹", "3匹"}, "台", "KFR", 1800, 6000},
        {"冰箱", {"215L", "318L", "456L", "520L"}, "台", "BCD", 1200, 7000},
        {"滚筒洗衣机", {"8kg", "10kg", "12kg"}, "台", "XQG", 1200, 4500},
        {"波轮洗衣机", {"7kg", "8kg", "10kg"}, "台", "XQB", 700, 2000},
        {"液晶电视", {"43英寸", "55英寸", "65英寸", "75英寸"}, "台", "LED", 1300, 9000},
        {"电热水器", {"50L", "60L", "80L"}, "台", "DSZF", 600, 2500},
        {"燃气热水器", {"12L", "13L", "16L"}, "台", "JSQ", 900, 3500},
        {"油烟机", {"侧吸式", "顶吸式", "大吸力"}, "台", "CXW", 900, 4000},
        {"燃气灶", {"双灶", "三灶"}, "台", "JZT", 400, 2000},
        {"微波炉", {"20L", "23L"}, "台", "M1", 300, 900},
        {"电饭煲", {"3L", "4L", "5L"}, "个", "MB", 150, 900},
        {"电磁炉", {"2100W", "2200W"}, "个", "C21", 150, 500},
        {"豆浆机", {"1.2L", "1.5L"}, "个", "DJ", 200, 800},
        {"电风扇", {"落地扇", "台扇", "塔扇"}, "台", "FS", 100, 500},
        {"吸尘器", {"有线", "无线"}, "台", "VC", 300, 2500},
        {"空气净化器", {"小户型", "大户型"}, "台", "KJ", 800, 3500},
        {"消毒柜", {"80L", "100L"}, "台", "ZTD", 700, 2500},
        {"电水壶", {"1.5L", "1.7L"}, "个", "SH", 60, 250},
        {"加湿器", {"4L", "6L"}, "个", "SC", 100, 500},
        {"遥控器", {"通用", "原装"}, "个", "RC", 20, 80},
    };
    return c;
}

// The index b into this list also sets the barcode's brand block, 10000 + b * 37, so reordering it
// changes every product code.
const std::vector<const char *> kBrands = {"美的", "格力", "海尔", "海信", "TCL",   "长虹",   "创维", "小天鹅", "西门子", "松下",
                                           "苏泊尔", "九阳", "方太", "老板", "格兰仕", "奥克斯", "志高", "容声",   "美菱",   "康佳"};
const std::vector<const char *> kSurnames = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                             "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗"};
// One Latin letter per entry of kSurnames, read at the same index by PersonName for a customer's
// initials; both hold 20 entries and must stay in step.
const char *kSurnameInitials = "WLZLCYHZWZXSMZHGHGLL";
const std::vector<const char *> kGiven = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋",
                                          "勇", "艳", "杰", "娟", "涛", "明", "超", "秀英", "华", "平"};
// Parallel to kGiven in the same way, one letter per entry.
const char *kGivenInitials = "WFNMJLQLJYYYJJTMCXHP";
const std::vector<const char *> kCities = {"杭州", "宁波", "温州", "绍兴", "嘉兴", "湖州", "金华", "台州", "丽水", "衢州"};
const std::vector<const char *> kRoads = {"人民路", "解放路", "中山路", "建设路", "文化路", "新华路", "和平路", "胜利路"};

// What the generator keeps of each JBZL row it inserted: WriteSheets exports these fields, and
// line posting reads code, cost and price.
struct Product {
    QString code, name, article, size, model, unit;
    double cost = 0, price = 0;
    // One to three distinct warehouse indexes; the first is always drawn.
    std::vector<int> homes; // warehouses that stock it
};

// Two decimals for line text and spreadsheet cells: 1288.5 becomes "1288.50".
QString Money(double v) { return QString::number(v, 'f', 2); }

// EAN-13 check digit of twelve digits.
QChar CheckDigit(const QString &twelve)
{
    // Weights 1 and 3 alternate from the left. Example: 691000000000 sums 6 + 9 × 3 + 1 = 34, and
    // (10 - 4) % 10 gives check digit 6, so the code is 6910000000006.
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (twelve.at(i).unicode() - '0') * (i % 2 ? 3 : 1);
    // The outer % 10 turns a result of 10 into 0 when the sum is already a multiple of ten.
    return QChar('0' + (10 - sum % 10) % 10);
}

// Zero-based index to padded code: 0 gives CK001 and 49 gives CK050; Employee(0) gives 01 and
// Customer(0) KH00001.
QString Warehouse(int w) { return QStringLiteral("CK%1").arg(w + 1, 3, 10, QLatin1Char('0')); }
QString Employee(int e) { return QStringLiteral("%1").arg(e + 1, 2, 10, QLatin1Char('0')); }
QString Customer(int c) { return QStringLiteral("KH%1").arg(c + 1, 5, 10, QLatin1Char('0')); }

// Stock per product and warehouse as the lines leave it, and for each
// warehouse the products it holds (an outbound line takes one of them).
class StockBook {
public:
    explicit StockBook(int warehouses) : held_(size_t(warehouses)) {}
    // Warehouse in the low six bits: product 3 in warehouse 7 gives 3 × 64 + 7 = 199, which
    // Stocktake splits back as 199 / 64 = 3 and 199 % 64 = 7.
    static quint64 Key(int product, int w) { return quint64(product) * 64 + quint64(w); }
    double Stock(int product, int w) const
    {
        // An absent pair reads as 0 without creating a row.
        auto it = rows_.find(Key(product, w));
        return it == rows_.end() ? 0 : it->second.stock;
    }
    void Move(int product, int w, double amount)
    {
        // try_emplace makes a zero row with pos -1 on a pair's first move; rows are never removed,
        // so Keys() lists every pair ever moved, even at zero stock.
        Row &r = rows_.try_emplace(Key(product, w)).first->second;
        const bool had = r.stock > 0;
        r.stock += amount;
        std::vector<int> &held = held_[size_t(w)];
        // held_[w] lists exactly the products whose stock in w is above zero, with pos as each
        // one's slot. Crossing above zero appends; crossing to zero or below fills the slot with
        // the list's last product. Example: held [4, 9, 2], product 4 at pos 0 emptied, leaves [2,
        // 9] with product 2 at pos 0.
        if (!had && r.stock > 0) {
            r.pos = int(held.size());
            held.push_back(product);
        } else if (had && r.stock <= 0) {
            const int last = held.back();
            held[size_t(r.pos)] = last;
            rows_[Key(last, w)].pos = r.pos;
            held.pop_back();
            r.pos = -1;
        }
    }
    // Products with stock above zero in w, in no meaningful order; the next Move can reorder it.
    const std::vector<int> &Held(int w) const { return held_[size_t(w)]; }
    // Every KC row, in a fixed order.
    std::vector<quint64> Keys() const
    {
        std::vector<quint64> keys;
        keys.reserve(rows_.size());
        for (const auto &kv : rows_)
            keys.push_back(kv.first);
        // Sorted so the result does not follow unordered_map's iteration order; Stocktake's seeded
        // shuffle then picks the same rows for the same seed.
        std::sort(keys.begin(), keys.end());
        return keys;
    }

private:
    struct Row {
        double stock = 0;
        int pos = -1;
    };
    std::unordered_map<quint64, Row> rows_;
    std::vector<std::vector<int>> held_;
};

// Ends the program with status 1; std::exit unwinds no locals, so transactions already committed
// stay in the database.
void Fail(const QString &what)
{
    std::fprintf(stderr, "make_shop: %s\n", qPrintable(what));
    std::exit(1);
}

// For statements whose result is not read; the failing SQL is printed with the error.
void Exec(DbGateway &db, const QString &sql, const QVariantList &values = {})
{
    DbResult r = db.Exec(sql, values);
    if (!r.Ok())
        Fail(r.errorText + QStringLiteral(" in ") + sql);
}

double Seconds(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e9; }

// A database of its own on the server: DBNAME is dropped and made anew.
bool OpenPg(DbGateway &db, const Options &o, QString *error)
{
    // One to 63 characters beginning with a lower-case letter or underscore; anything else is
    // refused before any connection is attempted.
    static const QRegularExpression plainName(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    if (!plainName.match(o.name).hasMatch()) {
        *error = QStringLiteral("--name takes lower-case letters, digits and _");
        return false;
    }
    DbConnectParams p;
    if (!bench::MakePgDatabase(o.pg, o.name, &p, error))
        return false;
    return db.Open(p, error);
}

class Shop {
public:
    // MakeMasterData must run before PostLines: posting draws from products_, byHome_ and
    // customers_, which it fills.
    Shop(DbGateway &db, const Options &o) : db_(db), o_(o), rng_(o.seed), stock_(kWarehouses) {}

    // Never below 1: scale 0.00001 still yields one product and one customer.
    int Scaled(int n) const { return std::max(1, int(std::lround(n * o_.scale))); }

    void MakeMasterData()
    {
        // All generated employees share this one hash, computed once.
        const QString hash = HashPassword(QString::fromLatin1(kSuperPasswordDefault));
        // All master data goes in one transaction; a failed insert ends the program before the
        // commit.
        DbTransaction tx(db_);
        // Inserts only CK002 to CK050; index 0 appears in lines like any other warehouse.
        for (int w = 1; w < kWarehouses; ++w)
            Exec(db_, QStringLiteral("INSERT INTO STORE (仓库, 地址) VALUES (?, ?)"),
                 {Warehouse(w), QStringLiteral("%1市%2%3号")
                                    .arg(QString::fromUtf8(rng_.Pick(kCities)), QString::fromUtf8(rng_.Pick(kRoads)))
                                    .arg(1 + rng_.Below(300))});
        // Employee 01 is renamed, not inserted; 02 to 20 are inserted with generated names.
        Exec(db_, QStringLiteral("UPDATE YG SET 员工姓名 = ? WHERE 员工编号 = ?"), {QStringLiteral("店长"), Employee(0)});
        for (int e = 1; e < kEmployees; ++e)
            Exec(db_, QStringLiteral("INSERT INTO YG (员工编号, 员工姓名, 密码) VALUES (?, ?, ?)"),
                 {Employee(e), PersonName(nullptr), hash});

        customers_ = Scaled(kCustomers);
        // The elements of the braced value list are evaluated left to right, so each customer
        // consumes random numbers in a fixed order, and every later row depends on that order.
        for (int c = 0; c < customers_; ++c) {
            QString initials;
            const QString contact = PersonName(&initials);
            const QString city = QString::fromUtf8(rng_.Pick(kCities));
            Exec(db_,
                 QStringLiteral("INSERT INTO KH (客户编号, 联系人, 拼音码, 公司名称, 公司职位, 联系电话, 地址, 电子邮箱, "
                                "QQ号码, 微信, 备注一, 备注二) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {Customer(c), contact, initials,
                  rng_.Chance(0.4) ? city + QString::fromUtf8(rng_.Pick(kRoads)) + QStringLiteral("电器商行")
                                   : QString(),
                  rng_.Chance(0.4) ? QStringLiteral("采购") : QString(),
                  QStringLiteral("13%1").arg(rng_.Next() % 1000000000ull, 9, 10, QLatin1Char('0')),
                  QStringLiteral("%1市%2%3号").arg(city, QString::fromUtf8(rng_.Pick(kRoads))).arg(1 + rng_.Below(500)),
                  QStringLiteral("kh%1@example.com").arg(c + 1), QString::number(10000000 + rng_.Below(90000000)),
                  QStringLiteral("wx%1").arg(c + 1), QString(), QString()});
        }

        const int n = Scaled(kProducts);
        products_.reserve(size_t(n));
        std::vector<int> perBrand(kBrands.size(), 0);
        for (int i = 0; i < n; ++i) {
            Product p;
            const int b = rng_.Below(int(kBrands.size()));
            const Category &c = Categories()[size_t(rng_.Below(int(Categories().size())))];
            // Twelve digits: 69, a brand block from 10000 to 10703, and the brand's running count
            // padded to five digits; brand 0's first product gives 691000000000.
            const QString twelve = QStringLiteral("69%1%2").arg(10000 + b * 37, 5).arg(perBrand[size_t(b)]++, 5, 10,
                                                                                           QLatin1Char('0'));
            p.code = twelve + CheckDigit(twelve);
            p.size = QString::fromUtf8(c.sizes[size_t(rng_.Below(int(c.sizes.size())))]);
            p.model = QStringLiteral("%1-%2%3").arg(QString::fromLatin1(c.modelPrefix)).arg(10 + rng_.Below(990))
                          .arg(QChar('A' + rng_.Below(26)));
            p.name = QString::fromUtf8(kBrands[size_t(b)]) + QLatin1Char(' ') + QString::fromUtf8(c.name)
                + QLatin1Char(' ') + p.model;
            p.article = QStringLiteral("HH%1").arg(i + 1, 6, 10, QLatin1Char('0'));
            p.unit = QString::fromUtf8(c.unit);
            // Drawn evenly between low and high and rounded to cents.
            p.cost = std::round((c.low + rng_.Unit() * (c.high - c.low)) * 100) / 100;
            // Markup of 12% to 45%, rounded up to a multiple of ten, less one: cost 1000 with Unit
            // 0.5 gives 1285, ceil(128.5) = 129, price 1289.
            p.price = std::ceil(p.cost * (1.12 + 0.33 * rng_.Unit()) / 10) * 10 - 1;
            p.homes.push_back(rng_.Below(kWarehouses));
            // A draw that repeats a home is dropped, not redrawn.
            for (double chance : {0.5, 0.2})
                if (rng_.Chance(chance)) {
                    const int w = rng_.Below(kWarehouses);
                    if (std::find(p.homes.begin(), p.homes.end(), w) == p.homes.end())
                        p.homes.push_back(w);
                }
            Exec(db_,
                 QStringLiteral("INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 进价, 售价, 单位, 备注一, 备注二, 备注三) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {p.code, p.name, p.article, p.size, p.model, p.cost, p.price, p.unit, QString(), QString(), QString()});
            products_.push_back(std::move(p));
        }
        // Inverse of homes, in product order; a warehouse that no product lists stays empty, and
        // Inbound then falls back to all products.
        byHome_.assign(kWarehouses, {});
        for (int i = 0; i < n; ++i)
            for (int w : products_[size_t(i)].homes)
                byHome_[size_t(w)].push_back(i);
        if (!tx.Commit())
            Fail(QStringLiteral("commit of the master data failed: ") + db_.LastErrorText());
    }

    // Day by day: inbound deliveries, sales and transfers at their times of
    // day; a stocktake of every warehouse after closing on the last day.
    void PostLines()
    {
        const int inTotal = Scaled(kInboundLines), outTotal = Scaled(kOutboundLines),
                  ykTotal = Scaled(kTransferLines);
        // Day d runs from here to kLastDay at d = kDays - 1.
        const QDate first = kLastDay.addDays(-(kDays - 1));
        QElapsedTimer t;
        t.start();
        for (int d = 0; d < kDays; ++d) {
            // The difference of two floored running totals, so the shares add up to exactly total.
            // With 1,000,000 lines: day 0 gets 547, day 1 gets 1095 - 547 = 548.
            auto share = [d](int total) { return int(qint64(total) * (d + 1) / kDays - qint64(total) * d / kDays); };
            day_ = first.addDays(d);
            dayText_ = day_.toString(QStringLiteral("yyyy-MM-dd"));
            dayCode_ = day_.toString(QStringLiteral("yyyyMMdd"));
            std::vector<Doc> docs;
            // Inbound documents hold 20 lines with a shorter last one (547 gives 27 of 20 and one
            // of 7); transfers go in fives and sales in 1 to 9 lines.
            for (int left = share(inTotal); left > 0; left -= 20)
                docs.push_back({Doc::In, std::min(left, 20), 0});
            for (int left = share(outTotal); left > 0;) {
                const int n = std::min(left, 1 + rng_.Below(9));
                docs.push_back({Doc::Out, n, 0});
                left -= n;
            }
            for (int left = share(ykTotal); left > 0; left -= 5)
                docs.push_back({Doc::Move, std::min(left, 5), 0});
            // Opening hours; on the first day the deliveries come before the sales.
            for (Doc &doc : docs)
                doc.second = d == 0 ? (doc.kind == Doc::In ? 8 * 3600 : 12 * 3600) + rng_.Below(4 * 3600)
                                    : 8 * 3600 + rng_.Below(12 * 3600);
            // Times are seconds after midnight: day 0 puts inbound between 8:00 and 12:00 and the
            // rest between 12:00 and 16:00, later days anything from 8:00 to 20:00. The stable
            // sort keeps creation order for equal seconds, so runs repeat.
            std::stable_sort(docs.begin(), docs.end(), [](const Doc &a, const Doc &b) { return a.second < b.second; });
            // Per-kind document numbers restarted each day, indexed by Doc::Kind: the third
            // inbound document of a day is RK<yyyyMMdd>-003.
            int seq[3] = {0, 0, 0};
            for (const Doc &doc : docs) {
                ++seq[doc.kind];
                if (doc.kind == Doc::In)
                    Inbound(doc, seq[0]);
                else if (doc.kind == Doc::Out)
                    Outbound(doc, seq[1]);
                else
                    Transfer(doc, seq[2]);
                // After every document: commit once the open transaction holds enough lines, and
                // open one whenever none is open.
                CommitNow(false);
            }
            // Progress on stderr every 183 days and on the last day.
            if (d % 183 == 182 || d == kDays - 1)
                std::fprintf(stderr, "  %s: %lld inbound, %lld outbound, %lld transfer lines (%.0f s)\n",
                             qPrintable(dayText_), posted_[0], posted_[1], posted_[2], Seconds(t));
        }
        // Runs after every day's lines, so it counts what the stock book holds at the very end.
        Stocktake();
        CommitNow(true);
    }

    // kind is a Doc::Kind value: 0 inbound, 1 outbound, 2 transfer, 3 stocktake lines.
    long long Posted(int kind) const { return posted_[kind]; }
    int Customers() const { return customers_; }
    const std::vector<Product> &Products() const { return products_; }

private:
    // kind also indexes seq and posted_; second is seconds after midnight, set after the document
    // is made.
    struct Doc {
        // Count is used only to tally stocktake lines, never as the kind of a Doc in docs.
        enum Kind { In, Out, Move, Count } kind;
        int lines;
        int second;
    };

    QString PersonName(QString *initials)
    {
        // Always two draws, surname then given name, whether or not initials are asked for.
        const int s = rng_.Below(int(kSurnames.size())), g = rng_.Below(int(kGiven.size()));
        if (initials)
            *initials = QString(QChar::fromLatin1(kSurnameInitials[s])) + QChar::fromLatin1(kGivenInitials[g]);
        return QString::fromUtf8(kSurnames[size_t(s)]) + QString::fromUtf8(kGiven[size_t(g)]);
    }

    QString Time(int second) const
    {
        // Clamped to 23:59:59 so a line never moves to the next day; 30000 gives 08:20:00.
        second = std::min(second, 24 * 3600 - 1);
        return dayText_ + QStringLiteral(" %1:%2:%3")
                              .arg(second / 3600, 2, 10, QLatin1Char('0'))
                              .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(second % 60, 2, 10, QLatin1Char('0'));
    }

    void Check(const PostingResult &r)
    {
        // A posting error ends the program with the module's message.
        if (!r.ok)
            Fail(QStringLiteral("posting failed: ") + r.error);
    }

    // The open transaction ends after a document once it holds enough lines.
    void CommitNow(bool last)
    {
        // Commits at the end, or once inTx_ reaches kLinesPerTransaction; inTx_ restarts at 0 with
        // each transaction.
        if (tx_ && (last || inTx_ >= kLinesPerTransaction)) {
            if (!tx_->Commit())
                Fail(QStringLiteral("commit failed: ") + db_.LastErrorText());
            tx_.reset();
            inTx_ = 0;
        }
        // Reopened at once so the next document posts inside a transaction; last = true opens
        // none.
        if (!tx_ && !last) {
            tx_ = std::make_unique<DbTransaction>(db_);
            if (!tx_->Active())
                Fail(QStringLiteral("BEGIN failed: ") + db_.LastErrorText());
        }
    }

    void Inbound(const Doc &doc, int seq)
    {
        const int w = rng_.Below(kWarehouses);
        // The products homed in w, or all products when w has none.
        const std::vector<int> &stocked = byHome_[size_t(w)].empty() ? allProducts() : byHome_[size_t(w)];
        InboundOptions options;
        options.quantityRule = QuantityRule::InboundEntry;
        const QString document = QStringLiteral("RK%1-%2").arg(dayCode_).arg(seq, 3, 10, QLatin1Char('0'));
        const QString employee = Employee(rng_.Below(kEmployees));
        for (int i = 0; i < doc.lines; ++i) {
            const int p = rng_.Pick(stocked);
            // 1 to 10 units per line.
            const int q = 1 + rng_.Below(10);
            const Product &prod = products_[size_t(p)];
            Check(PostInboundLine(db_, nullptr,
                                  {prod.code, prod.code, QString::number(q), Time(doc.second + i * 7), Warehouse(w),
                                   document, employee},
                                  options));
            // The book follows each posted line, so later sales and transfers pick only from what
            // has come in.
            stock_.Move(p, w, q);
        }
        // posted_ and inTx_ grow only after every line has posted.
        posted_[Doc::In] += doc.lines;
        inTx_ += doc.lines;
    }

    // A warehouse that holds something, near w when w holds nothing.
    int StockedWarehouse(int w) const
    {
        // Scans w, w + 1, … wrapping: from 48, with 48 and 49 empty and 0 stocked, it returns 0;
        // -1 only when every warehouse is empty.
        for (int k = 0; k < kWarehouses; ++k)
            if (!stock_.Held((w + k) % kWarehouses).empty())
                return (w + k) % kWarehouses;
        return -1;
    }

    void Outbound(const Doc &doc, int seq)
    {
        OutboundOptions options;
        options.quantityRule = QuantityRule::OutboundEntry;
        options.priceRule = PriceRule::Entry;
        options.mergeSameLine = false;
        options.salesFiguresPerLine = false; // once per document, as the outbound window does
        const QString document = QStringLiteral("XS%1-%2").arg(dayCode_).arg(seq, 4, 10, QLatin1Char('0'));
        const QString employee = Employee(rng_.Below(kEmployees));
        // Three sales in ten go to the walk-in customer, the rest to a generated one.
        const QString customer = rng_.Chance(0.3) ? QStringLiteral("普通客户") : Customer(rng_.Below(customers_));
        int w = StockedWarehouse(rng_.Below(kWarehouses));
        SalesFigures sums;
        QString lastTime;
        for (int i = 0; i < doc.lines; ++i) {
            int p;
            // Asks for 1 to 3, then at most the book's stock; quantities are whole, so a held
            // product has at least 1.
            int q = 1 + rng_.Below(3);
            if (w >= 0 && stock_.Held(w).empty())
                w = StockedWarehouse(w); // this line's warehouse, when the last one ran out
            if (w >= 0) {
                p = rng_.Pick(stock_.Held(w));
                q = std::min(q, int(stock_.Stock(p, w)));
            } else {
                // Sold out everywhere (the first days at small scales): sold all the same.
                w = rng_.Below(kWarehouses);
                // Any product at any warehouse with the full quantity: these sales take KC below
                // zero, which main reports but does not count as inconsistent.
                p = rng_.Below(int(products_.size()));
            }
            const Product &prod = products_[size_t(p)];
            // One line in five at 95% of list price in cents: 1289 becomes 1224.55.
            const double price = rng_.Chance(0.2) ? std::round(prod.price * 95) / 100 : prod.price;
            OutboundLine line;
            line.barcode = prod.code;
            line.productCode = prod.code;
            line.quantityText = QString::number(q);
            line.time = lastTime = Time(doc.second + i * 11);
            line.warehouse = Warehouse(w);
            line.document = document;
            line.employee = employee;
            line.priceText = Money(price);
            line.listSalePrice = prod.price;
            line.costPrice = prod.cost;
            line.customer = customer;
            const PostingResult r = PostOutboundLine(db_, nullptr, line, options);
            Check(r);
            // The increments are summed and written once by PostSalesFigures after the last line,
            // so CheckConsistency expects exactly one XSTJ row per document.
            sums += r.increments;
            // In the sold-out branch this drives the book's stock below zero, which leaves held_
            // unchanged.
            stock_.Move(p, w, -q);
        }
        Check(PostSalesFigures(db_, document, sums, lastTime, employee));
        posted_[Doc::Out] += doc.lines;
        inTx_ += doc.lines;
    }

    void Transfer(const Doc &doc, int seq)
    {
        const int source = StockedWarehouse(rng_.Below(kWarehouses));
        // Nothing in stock anywhere: the document is skipped, nothing posted or counted, though
        // its number was already taken.
        if (source < 0)
            return;
        // Adds 1 to 49 and wraps, so the target always differs from the source: source 49 with a
        // draw of 0 gives target 0.
        const int target = (source + 1 + rng_.Below(kWarehouses - 1)) % kWarehouses;
        TransferOptions options;
        options.quantityRule = QuantityRule::StrictEntry;
        const QString document = QStringLiteral("YK%1-%2").arg(dayCode_).arg(seq, 3, 10, QLatin1Char('0'));
        const QString employee = Employee(rng_.Below(kEmployees));
        int posted = 0;
        // Stops early when the source runs dry, so posted can be less than doc.lines.
        for (int i = 0; i < doc.lines && !stock_.Held(source).empty(); ++i) {
            const int p = rng_.Pick(stock_.Held(source));
            const int q = std::min(1 + rng_.Below(5), int(stock_.Stock(p, source)));
            const Product &prod = products_[size_t(p)];
            Check(PostTransferLine(db_, nullptr,
                                   {prod.code, prod.code, Warehouse(source), Warehouse(target), document,
                                    QString::number(q), Time(doc.second + i * 13), employee},
                                   options));
            // Both sides of the move, as in YK: out of the source, into the target.
            stock_.Move(p, source, -q);
            stock_.Move(p, target, q);
            ++posted;
        }
        posted_[Doc::Move] += posted;
        inTx_ += posted;
    }

    // After closing on the last day every warehouse counts its rows: a tenth
    // of them in two lines, one in twenty off by one.
    void Stocktake()
    {
        // Stamped on kLastDay, at 21:00 or later.
        dayText_ = kLastDay.toString(QStringLiteral("yyyy-MM-dd"));
        dayCode_ = kLastDay.toString(QStringLiteral("yyyyMMdd"));
        std::vector<quint64> keys = stock_.Keys();
        // Fisher–Yates with the seeded Rng, then only the first Scaled(kCountedRows) keys are
        // kept: a random subset of the pairs ever moved.
        for (size_t i = keys.size(); i > 1; --i)
            std::swap(keys[i - 1], keys[size_t(rng_.Below(int(i)))]);
        keys.resize(std::min(keys.size(), size_t(Scaled(kCountedRows))));
        // By warehouse (key % 64) and then by key, which within a warehouse is product order, so
        // each warehouse's lines come together under one PD document.
        std::sort(keys.begin(), keys.end(), [](quint64 a, quint64 b) { return a % 64 != b % 64 ? a % 64 < b % 64 : a < b; });
        StocktakeOptions options;
        options.quantityRule = QuantityRule::GridEntry;
        // One second per line from 21:00, held at 23:59:59 after 10,799 lines.
        int second = 21 * 3600;
        for (quint64 key : keys) {
            const int p = int(key / 64), w = int(key % 64);
            double counted = stock_.Stock(p, w);
            // One row in twenty is miscounted by plus or minus one, never below zero.
            if (rng_.Chance(0.05))
                counted = std::max(0.0, counted + (rng_.Chance(0.5) ? 1 : -1));
            std::vector<double> parts{counted};
            // One count of 2 or more in ten is split: 7 becomes 3 and 4, and PDTJ must then hold
            // their sum.
            if (counted >= 2 && rng_.Chance(0.1))
                parts = {std::floor(counted / 2), counted - std::floor(counted / 2)};
            const Product &prod = products_[size_t(p)];
            for (double part : parts) {
                Check(PostStocktakeLine(db_, nullptr,
                                        {prod.code, prod.code, Warehouse(w), QStringLiteral("PD%1-%2").arg(dayCode_, Warehouse(w)),
                                         QString::number(part), Time(second), Employee(w % kEmployees)},
                                        options));
                ++posted_[Doc::Count];
                second = std::min(second + 1, 24 * 3600 - 1);
                // Stocktake posts many lines in one go, so it commits on its own whenever the
                // limit is reached.
                if (++inTx_ >= kLinesPerTransaction)
                    CommitNow(false);
            }
        }
    }

    const std::vector<int> &allProducts()
    {
        // Built on first use as 0 to the product count less one.
        if (all_.empty())
            for (int i = 0; i < int(products_.size()); ++i)
                all_.push_back(i);
        return all_;
    }

    DbGateway &db_;
    const Options &o_;
    // Only source of randomness; the same seed, scale and order of draws give the same database.
    Rng rng_;
    StockBook stock_;
    std::vector<Product> products_;
    // Per warehouse, the products whose homes include it; filled by MakeMasterData.
    std::vector<std::vector<int>> byHome_;
    std::vector<int> all_;
    int customers_ = 0;
    QDate day_;
    QString dayText_, dayCode_;
    // Lines posted, indexed by Doc::Kind.
    long long posted_[4] = {0, 0, 0, 0};
    // The open transaction; replaced by CommitNow between documents.
    std::unique_ptr<DbTransaction> tx_;
    // Lines posted since the open transaction began.
    int inTx_ = 0;
};

// ---- the check: KC, XSTJ and PDTJ recomputed from the lines ----

qint64 Count(DbGateway &db, const QString &sql)
{
    // Reads the first column of the first row; a failed query or an empty result ends the program.
    DbResult r = db.Exec(sql);
    if (!r.Ok() || !r.Next())
        Fail(r.errorText + QStringLiteral(" in ") + sql);
    return r.Value(0).toLongLong();
}

// rows is the table's size, or -1 where no size is given; wrong counts the mismatched keys.
struct Verdict {
    QString what;
    qint64 rows;
    qint64 wrong;
};

// Each check stacks the stored rows with the negated totals of their lines in one UNION ALL,
// groups by key and counts the keys whose sums are not zero, which also catches a stored row
// without lines and lines without a stored row.
QList<Verdict> CheckConsistency(DbGateway &db)
{
    // KC: RK adds to inbound and stock, CK to outbound and takes from stock, YK moves stock from
    // source to target. XSTJ: cost, sales and profit per document against quantity times JBZL's
    // purchase price and CK's price, within half a cent; the 1 per stored row makes a missing row
    // sum to 0 and a doubled one to 2.
    QList<Verdict> out;
    // Each key's stored figures minus what its lines add up to: all zero.
    out.append({QStringLiteral("KC rows whose totals differ from RK, CK and YK"), Count(db, QStringLiteral("SELECT COUNT(*) FROM KC")),
                Count(db, QStringLiteral(
                              "SELECT COUNT(*) FROM (SELECT code, wh FROM ("
                              "SELECT 条码 AS code, 仓库 AS wh, 入库数量 AS i, 出库数量 AS o, 库存 AS s FROM KC "
                              "UNION ALL SELECT 编码, 入库仓库, -入库数量, 0, -入库数量 FROM RK "
                              "UNION ALL SELECT 编码, 出库仓库, 0, -出库数量, 出库数量 FROM CK "
                              "UNION ALL SELECT 编码, 原仓库, 0, 0, 数量 FROM YK "
                              "UNION ALL SELECT 编码, 目的仓库, 0, 0, -数量 FROM YK) u "
                              "GROUP BY code, wh HAVING ABS(SUM(i)) > 0.000001 OR ABS(SUM(o)) > 0.000001 "
                              "OR ABS(SUM(s)) > 0.000001) bad"))});
    // One XSTJ row per outbound document, its figures the sums of its lines.
    out.append({QStringLiteral("outbound documents whose XSTJ row is missing, doubled or off"),
                Count(db, QStringLiteral("SELECT COUNT(*) FROM XSTJ")),
                Count(db, QStringLiteral(
                              "SELECT COUNT(*) FROM (SELECT doc FROM ("
                              "SELECT 出库单据 AS doc, 成本 AS c, 销售额 AS s, 利润 AS p, 1 AS n FROM XSTJ "
                              "UNION ALL SELECT CK.出库单据, -(CK.出库数量 * JBZL.进价), -(CK.出库数量 * CK.售价), "
                              "-(CK.出库数量 * (CK.售价 - JBZL.进价)), 0 FROM CK LEFT JOIN JBZL ON CK.编码 = JBZL.条码) u "
                              "GROUP BY doc HAVING ABS(SUM(c)) > 0.005 OR ABS(SUM(s)) > 0.005 OR ABS(SUM(p)) > 0.005 "
                              "OR SUM(n) <> 1) bad"))});
    // Per product and warehouse, PDTJ must equal the sum of its PD lines, split counts included.
    out.append({QStringLiteral("PDTJ rows that differ from the PD lines"), Count(db, QStringLiteral("SELECT COUNT(*) FROM PDTJ")),
                Count(db, QStringLiteral(
                              "SELECT COUNT(*) FROM (SELECT code, wh FROM ("
                              "SELECT 条码 AS code, 仓库 AS wh, 盘点库存 AS n FROM PDTJ "
                              "UNION ALL SELECT 编码, 仓库, -盘点库存 FROM PD) u "
                              "GROUP BY code, wh HAVING ABS(SUM(n)) > 0.000001) bad"))});
    // -1 rows: printed as a bare count and left out of the verdict.
    out.append({QStringLiteral("KC rows below zero"), -1, Count(db, QStringLiteral("SELECT COUNT(*) FROM KC WHERE 库存 < 0"))});
    return out;
}

// ---- the product spreadsheets ----

QString WriteSheets(const Shop &shop, const QString &folder, double *xlsxSeconds, double *xlsSeconds)
{
    QString report;
    QStringList rows;
    // Eleven cells per product, the last three empty as in MakeMasterData: comma-joined rows
    // prefixed with JBZL for ExportToExcel, and a tab-separated text with a header line for the
    // .xls script.
    QString tsv = ProductColumns().join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const Product &p : shop.Products()) {
        const QStringList cells{p.code, p.name, p.article, p.size, p.model, Money(p.cost), Money(p.price), p.unit,
                                QString(), QString(), QString()};
        rows << QStringLiteral("JBZL,") + cells.join(QLatin1Char(','));
        tsv += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    ExportSessionInfo info;
    info.columnCaptions = ProductColumns();
    info.priceRight = QStringLiteral("show");
    info.stockRight = QStringLiteral("show");
    QElapsedTimer t;
    // Times ExportToExcel alone; the time is stored even if the export fails, which ends the
    // program.
    t.start();
    const ExportResult x = ExportToExcel(rows, QDir(folder).filePath(QStringLiteral("products.xlsx")), info, IniSettings());
    *xlsxSeconds = Seconds(t);
    if (!x.Ok())
        Fail(x.message);
    report += QStringLiteral("  %1 (%2 rows, %3 MB, %4 s)\n")
                  .arg(x.path)
                  .arg(rows.size())
                  .arg(QFileInfo(x.path).size() / 1e6, 0, 'f', 1)
                  .arg(*xlsxSeconds, 0, 'f', 1);

    // .xls: Debian's Spreadsheet::WriteExcel, through a script beside this file.
    const QString script = QStringLiteral(VKT_BENCH_DIR "/write_xls.pl");
    // Without perl on the path or a writable temporary file, the .xls is skipped with a note in
    // the report and the run goes on.
    const QString perl = QStandardPaths::findExecutable(QStringLiteral("perl"));
    // Removed when the function returns, after perl has finished with the file.
    QTemporaryDir tmp;
    const QString tsvPath = tmp.filePath(QStringLiteral("products.tsv"));
    QFile f(tsvPath);
    if (perl.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(tsv.toUtf8()) < 0) {
        report += QStringLiteral("  products.xls not written: no perl or no temporary folder\n");
        return report;
    }
    f.close();
    const QString xls = QDir(folder).filePath(QStringLiteral("products.xls"));
    t.restart();
    QProcess proc;
    // Waits without limit; exit status and code decide success, and stderr goes into the report.
    proc.start(perl, {script, tsvPath, xls});
    proc.waitForFinished(-1);
    *xlsSeconds = Seconds(t);
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        report += QStringLiteral("  products.xls not written (needs libspreadsheet-writeexcel-perl and "
                                 "libole-storage-lite-perl): %1\n")
                      .arg(QString::fromLocal8Bit(proc.readAllStandardError()).trimmed());
        return report;
    }
    // A worksheet of an .xls holds 65,536 rows: the rest go to Sheet2.
    report += QStringLiteral("  %1 (%2 rows, %3 on Sheet1; %4 MB, %5 s)\n")
                  .arg(xls)
                  .arg(rows.size())
                  .arg(std::min<qsizetype>(rows.size(), 65535))
                  .arg(QFileInfo(xls).size() / 1e6, 0, 'f', 1)
                  .arg(*xlsSeconds, 0, 'f', 1);
    return report;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    // Value options consume the next argument; a missing value or an unknown argument prints usage
    // and exits with 2.
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString next = args.value(i + 1);
        if (a == QLatin1String("--scale") && i + 1 < args.size()) {
            bool ok = false;
            o.scale = next.toDouble(&ok);
            if (!ok || o.scale <= 0 || o.scale > 10)
                Fail(QStringLiteral("--scale takes a number above 0, at most 10"));
            ++i;
        } else if (a == QLatin1String("--seed") && i + 1 < args.size()) {
            // Not validated: text that is not a number gives seed 0.
            o.seed = next.toULongLong();
            ++i;
        } else if (a == QLatin1String("--out") && i + 1 < args.size()) {
            o.out = next;
            ++i;
        } else if (a == QLatin1String("--pg") && i + 1 < args.size()) {
            o.pg = next;
            ++i;
        } else if (a == QLatin1String("--name") && i + 1 < args.size()) {
            o.name = next;
            ++i;
        } else if (a == QLatin1String("--sheets") && i + 1 < args.size()) {
            o.sheets = next;
            ++i;
        } else if (a == QLatin1String("--no-sheets")) {
            o.noSheets = true;
        } else {
            std::fprintf(stderr,
                         "usage: make_shop [--scale S] [--seed N] [--out FILE.db] "
                         "[--pg HOST:PORT:DB:USER[:PASSWORD] [--name DBNAME]] [--sheets DIR | --no-sheets]\n");
            return 2;
        }
    }

    QElapsedTimer total;
    total.start();
    DbGateway db;
    QString error;
    const bool sqlite = o.pg.isEmpty();
    if (sqlite) {
        // Removes the database and SQLite's -wal and -shm files so the run starts from no file at
        // all.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(o.out + QLatin1String(suffix));
        DbConnectParams p;
        p.file = o.out;
        if (!db.Open(p, &error))
            Fail(error);
        // Room for the line tables' indexes while five years go in.
        db.Exec(QStringLiteral("PRAGMA cache_size=-262144"));
    } else if (!OpenPg(db, o, &error)) {
        Fail(error);
    }
    if (!CreateFreshSchema(db, QString::fromLatin1(kSuperPasswordDefault), &error))
        Fail(error);

    std::fprintf(stderr, "make_shop: scale %g, seed %llu, %s\n", o.scale, (unsigned long long)o.seed,
                 sqlite ? qPrintable(o.out) : qPrintable(QStringLiteral("PostgreSQL database ") + o.name));
    // Master data first, then lines: PostLines draws from what MakeMasterData made.
    Shop shop(db, o);
    QElapsedTimer t;
    t.start();
    shop.MakeMasterData();
    const double masterSeconds = Seconds(t);
    t.restart();
    shop.PostLines();
    const double lineSeconds = Seconds(t);
    // SQLite folds its WAL into the main file and truncates it, so the size read below is the
    // whole database; PostgreSQL gets fresh statistics before the check queries.
    if (sqlite)
        db.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    else
        db.Exec(QStringLiteral("ANALYZE"));
    // Includes schema creation and the checkpoint or ANALYZE, not the check or the spreadsheets.
    const double makeSeconds = Seconds(total);

    t.restart();
    const QList<Verdict> verdicts = CheckConsistency(db);
    const double checkSeconds = Seconds(t);
    // Stays 0 if the PostgreSQL size query fails.
    qint64 size = 0;
    if (sqlite) {
        size = QFileInfo(o.out).size();
    } else {
        DbResult r = db.Exec(QStringLiteral("SELECT pg_database_size(current_database())"));
        if (r.Ok() && r.Next())
            size = r.Value(0).toLongLong();
    }

    QString sheets;
    double xlsxSeconds = 0, xlsSeconds = 0;
    if (!o.noSheets) {
        // --sheets first; otherwise the SQLite file's folder, or the current folder for
        // PostgreSQL.
        const QString folder = !o.sheets.isEmpty() ? o.sheets
                                                   : (sqlite ? QFileInfo(o.out).absolutePath() : QDir::currentPath());
        sheets = WriteSheets(shop, folder, &xlsxSeconds, &xlsSeconds);
    }

    std::printf("database:               %s\n",
                sqlite ? qPrintable(QStringLiteral("SQLite ") + QFileInfo(o.out).absoluteFilePath())
                       : qPrintable(QStringLiteral("PostgreSQL ") + o.name));
    std::printf("scale, seed:            %g, %llu\n", o.scale, (unsigned long long)o.seed);
    std::printf("products / customers:   %zu / %d\n", shop.Products().size(), shop.Customers());
    std::printf("warehouses / employees: %d / %d\n", kWarehouses, kEmployees);
    std::printf("inbound lines:          %lld\n", shop.Posted(0));
    std::printf("outbound lines:         %lld\n", shop.Posted(1));
    std::printf("transfer lines:         %lld\n", shop.Posted(2));
    std::printf("stocktake lines:        %lld\n", shop.Posted(3));
    std::printf("master data:            %.1f s\n", masterSeconds);
    // Rate over all four kinds, stocktake lines included.
    std::printf("lines (posting module): %.1f s, %.0f lines/s\n", lineSeconds,
                (shop.Posted(0) + shop.Posted(1) + shop.Posted(2) + shop.Posted(3)) / lineSeconds);
    std::printf("database made in:       %.1f s\n", makeSeconds);
    std::printf("database size:          %.1f MB\n", size / 1e6);
    std::printf("check (SQL):            %.1f s\n", checkSeconds);
    // Exit status 0 only when every sized verdict has no wrong rows; 1 otherwise, as from Fail.
    bool consistent = true;
    for (const Verdict &v : verdicts) {
        if (v.rows >= 0)
            std::printf("  %-62s %lld of %lld\n", qPrintable(v.what), (long long)v.wrong, (long long)v.rows);
        else
            std::printf("  %-62s %lld\n", qPrintable(v.what), (long long)v.wrong);
        if (v.rows >= 0) // below zero is a fact of the shop, not a fault
            consistent = consistent && v.wrong == 0;
    }
    std::printf("consistent:             %s\n", consistent ? "yes" : "NO");
    if (!sheets.isEmpty())
        std::printf("product spreadsheets:\n%s", qPrintable(sheets));
    return consistent ? 0 : 1;
}
