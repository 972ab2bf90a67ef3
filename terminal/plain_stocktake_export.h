#pragma once
// The plain stocktake export: the records of plain upload packets written into
// spreadsheets, one file per record head (kind, document, warehouse).
#include <QString>
#include <QStringList>

namespace vkt {

class LoginSession;

struct PlainExportResult {
    bool ok = true;
    QStringList files;  // written
    QString error;      // why the export stopped
};

// folder: where the files go; stamp: "yyyyMMddhhmmss", one for the whole export.
PlainExportResult ExportPlainStocktake(const LoginSession &session, const QStringList &plainData, const QString &folder,
                                       const QString &stamp);

} // namespace vkt
