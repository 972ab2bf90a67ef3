#include "label_print_widget.h"

#include "core/ini_settings.h"
#include "core/receipt_port.h"
#include "core/session.h"
#include "core/shared_state.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScopeGuard>

namespace vkt
{

LabelRunResult LabelButtonClick(LabelKind kind, QWidget *parent, const std::function<PagedQueryModel *()> &search)
{
    // The progress window lets events through between labels; a second press
    // of a label button meanwhile must not start a run inside this one.
    static bool running = false;
    if (running)
        return LabelRunResult();
    running = true;
    const auto done = qScopeGuard([]() { running = false; });
    const QString title = QStringLiteral("提示");
    SerialPrinterPort port(Shared().SerialPrinterHandle);
    std::unique_ptr<QProgressDialog> progress;
    LabelPrintHooks hooks;
    hooks.Ask = [&](const QString &question) {
        QMessageBox box(QMessageBox::Information, title, question, QMessageBox::Yes | QMessageBox::No, parent);
        return box.exec() == QMessageBox::Yes;
    };
    hooks.Tell = [&](const QString &message) { QMessageBox::information(parent, title, message); };
    hooks.Search = [&]() { return ProductsFromQuery(search ? search() : nullptr); };
    // Each label waits for the port (about a tenth of a second at 9600 baud):
    // the window stays answerable and the run can be stopped between labels.
    hooks.Progress = [&](int done, int total) {
        if (!progress) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("正在打印标签..."), QStringLiteral("停止"), 0,
                                                         total, parent);
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(500);
        }
        progress->setValue(done);
        QApplication::processEvents();
        return !progress->wasCanceled();
    };
    const QString priceRight = Shared().Session ? Shared().Session->PriceRight : QString();
    return RunLabelPrint(kind, IniSettings(), port, priceRight, hooks);
}

} // namespace vkt
