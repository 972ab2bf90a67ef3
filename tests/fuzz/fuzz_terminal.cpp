// libFuzzer target: whatever bytes a terminal may send.  The input is one
// connection's byte stream; every frame taken out of it goes through the
// check digits, the field split, the packet header, the record split and the
// application of the record to an in-memory database (rolled back after each
// input, so memory stays flat).
#include "core/gbk.h"
#include "core/session.h"
#include "db/schema.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_server.h"
#include "terminal/upload_packets.h"
#include "terminal/upload_record.h"

#include <QCoreApplication>
#include <cstdint>

namespace {
vkt::LoginSession *g_session = nullptr;
vkt::DocumentLineApplier *g_applier = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    g_session = new vkt::LoginSession;
    vkt::DbConnectParams p;
    p.file = QStringLiteral(":memory:");
    QString error;
    if (!g_session->Db().Open(p, &error) || !vkt::CreateFreshSchema(g_session->Db(), QStringLiteral("x"), &error))
        qFatal("fuzz: cannot make the database: %s", qPrintable(error));
    g_session->DbConnected = 1;
    g_session->PriceRight = QStringLiteral("show");
    g_applier = new vkt::DocumentLineApplier(*g_session);
    g_applier->TypeKeys = [](const QString &) {};
    // The log grows by lines per statement; keep it from filling memory.
    QObject::connect(&g_session->Log(), &vkt::CommLog::LineAdded, &g_session->Log(), [] {
        if (g_session->Log().Count() > 10000)
            g_session->Log().Clear();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char *>(data), qsizetype(size));
    bool trailer = false;
    vkt::DbTransaction tx(g_session->Db());
    for (int guard = 0; guard < 64 && !buffer.isEmpty(); ++guard) {
        const vkt::FrameTake take = vkt::TakeFrame(buffer, trailer);
        if (take.status == vkt::FrameTake::Bad)
            break;
        buffer.remove(0, take.bytesUsed);
        if (take.status == vkt::FrameTake::Incomplete) {
            if (take.bytesUsed == 0)
                break;
            continue;
        }
        trailer = buffer.isEmpty();
        const QByteArray &frame = take.frame;
        const bool app = vkt::IsAppRequest(frame);
        vkt::CheckRequestDigits(frame, app);
        const QList<QByteArray> pieces = vkt::SplitAtMark(frame, vkt::FrameMark);
        const QList<QByteArray> raw = vkt::SplitAtMark(pieces.value(0), vkt::FieldMark);
        QStringList fields;
        for (const QByteArray &f : raw)
            fields << vkt::FromGbk(f);
        if (fields.isEmpty())
            continue;
        vkt::AddressedServerName(fields.at(0));
        if (raw.size() < 3)
            continue;
        const vkt::PacketHeader h = vkt::ParsePacketField(raw.at(2));
        vkt::DecideSequence({QStringLiteral("1"), 5}, h.packetNo, std::nullopt);
        const QString record = vkt::FromGbk(h.record);
        const bool base64 = raw.size() >= 5;
        vkt::ReadUploadLine(record, !base64);
        g_applier->ApplyUploadRecord(record, base64);
    }
    return 0; // tx rolls back
}
