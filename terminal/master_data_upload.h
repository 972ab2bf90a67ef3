#pragma once
// Products, customers and warehouses sent by terminals in upload records.
// Each replaces its row by exact key, inside one transaction.
#include <QString>
#include <QStringList>

namespace vkt {

class LoginSession;

struct MasterDataResult {
    enum Outcome { Written, NothingToWrite, Failed };
    Outcome outcome = Written;
    QString error;
};

// UD: the eleven product values, trimmed and decoded.  An existing product
// gets only the values the record fills; a new one three blanks in every
// empty text column.  The purchase price is written only under PriceRight.
MasterDataResult ApplyProductUpload(LoginSession &session, const QStringList &values);
// UDKH: the text after the record's first "|".
MasterDataResult ApplyCustomerUpload(LoginSession &session, bool base64, const QString &text);
// UDStore: the text after the record's first "|".
MasterDataResult ApplyWarehouseUpload(LoginSession &session, bool base64, const QString &text);

} // namespace vkt
