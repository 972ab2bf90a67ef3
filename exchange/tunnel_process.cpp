/*
 * Builds the tunnel program's command line and runs at most one copy of it per TunnelRunner. Press
 * rejects a missing account and starts at once when nothing is running. Otherwise it terminates
 * the running copy, restarts from the finished signal, and kills the copy after stopWaitMs.
 * StartNow checks the input and the file, then starts the process, and ends every one of its paths
 * with Ended.
 */
#include "tunnel_process.h"

#include "core/barcode_cut.h"
#include "core/ini_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace vkt
{

QStringList TunnelArguments(const TunnelInput &in)
{
    // Each typed value is trimmed, and the database port is always 1433.
    return {QStringLiteral("-acc"), TrimControl(in.account), QStringLiteral("-pw"), TrimControl(in.password),
            QStringLiteral("-vkt"), TrimControl(in.port),    QStringLiteral("-sy"), TrimControl(in.hiddenPort),
            QStringLiteral("-db"),  QStringLiteral("1433")};
}

TunnelRunner::TunnelRunner(QObject *parent) : QObject(parent), process_(new QProcess(this))
{
    // The child's output goes straight to this program's own stdout and stderr instead of being
    // buffered.
    process_->setProcessChannelMode(QProcess::ForwardedChannels);
}

TunnelRunner::~TunnelRunner()
{
    // Our copy ends with us (the main window stops it first at its close).
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        // Waits at most one second for the killed process to end.
        process_->waitForFinished(1000);
    }
}

QString TunnelRunner::Program() const
{
    const QString dir = folder.isEmpty() ? QDir(DataFolder()).filePath(QStringLiteral("skyhook")) : folder;
    return QDir(dir).filePath(QStringLiteral("skyhook"));
}

void TunnelRunner::Press(const TunnelInput &in)
{
    // A press that comes while an earlier stop is still pending is dropped without any signal.
    if (stopping_)
        return;
    const QString account = TrimControl(in.account);
    if (in.account == QLatin1String("QW") || account.isEmpty()) {
        // A rejected account also resets the stored name to QW and clears the stored password.
        IniSettings().WriteMany({{QStringLiteral("QWname"), QStringLiteral("QW")}, {QStringLiteral("FYQpw"), QString()}});
        emit Message(kTunnelBadAccount);
        emit Ended();
        return;
    }
    if (process_->state() == QProcess::NotRunning) {
        StartNow(in);
        return;
    }
    // Ask ours to end, kill it when it takes too long; start again once it is gone.
    stopping_ = true;
    // The connection is shared with its own lambda so the lambda can disconnect itself. The
    // restart then runs once, with this press's input, after either terminate or the kill below.
    auto done = std::make_shared<QMetaObject::Connection>();
    *done = connect(process_, &QProcess::finished, this, [this, in, done] {
        disconnect(*done);
        stopping_ = false;
        StartNow(in);
    });
    process_->terminate();
    QTimer::singleShot(stopWaitMs, this, [this] {
        if (stopping_ && process_->state() != QProcess::NotRunning)
            process_->kill();
    });
}

void TunnelRunner::StartNow(const TunnelInput &in)
{
    // Without a password or a port the program stays stopped, as it always has.
    for (const QString &t : {in.password, in.port, in.hiddenPort})
        if (TrimControl(t).isEmpty()) {
            emit Ended();
            return;
        }
    const QString program = Program();
    if (!QFileInfo(program).isFile()) {
        emit Message(kTunnelMissing);
        emit Ended();
        return;
    }
    process_->setWorkingDirectory(QFileInfo(program).absolutePath());
    process_->start(program, TunnelArguments(in));
    // Blocks the calling thread for up to five seconds.
    if (!process_->waitForStarted(5000)) {
        emit Message(QStringLiteral("飞云桥外网插件启动失败：") + process_->errorString());
        emit Ended();
        return;
    }
    // The settings are written only once the process has started.
    IniSettings().WriteMany({{QStringLiteral("QWname"), in.account}, {QStringLiteral("FYQpw"), in.password}});
    emit Started(in);
    emit Ended();
}

} // namespace vkt
