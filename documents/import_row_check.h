#pragma once
// The check of an import file's rows, fed a row at a time as they are read:
// only the checked lines are kept, never the sheet.  What sets one import
// apart is its row rule:
//   Rule::Plan, Rule::Line, Rule::kLines  the plan and where its lines go
//   bool Columns(header, columns)         each caption's column; false: "格式不对"
//   QString Fill(cell, line, shared)      the row's fields into line (texts
//                                         every line repeats held once through
//                                         shared); why the row refuses the
//                                         file, or empty
// Here: a row without a barcode is left out, the row's number, the quantity
// bound, and a refusal that drops every line taken so far.
#include "core/spreadsheet_reader.h"
#include "core/text_helpers.h"
#include "documents/line_import.h"

#include <QStringList>
#include <QVector>
#include <utility>

namespace vkt {

template <class Rule>
class ImportRowCheck {
public:
    using Plan = typename Rule::Plan;

    // plan holds the import's kind and source.
    ImportRowCheck(Rule rule, Plan plan) : rule_(std::move(rule)), plan_(std::move(plan)) {}

    void Header(const QStringList &header)
    {
        if (!rule_.Columns(header, column_))
            plan_.error = ImportFormatErrorText();
    }

    void Row(int index, const QStringList &cells)
    {
        if (!plan_.error.isEmpty())
            return;
        // A short line's missing fields, and a caption the kind has not (-1), read as empty.
        auto cell = [&](int i) { return i < 0 ? QString() : TrimControl(cells.value(column_.at(i))); };
        typename Rule::Line line;
        line.barcode = cell(0);
        if (line.barcode.isEmpty())
            return;
        line.fileRow = index + 2;
        QString refused = rule_.Fill(cell, line, shared_);
        if (refused.isEmpty())
            refused = OversizedQuantityFailure(line.fileRow, line.barcode, line.quantityText);
        if (!refused.isEmpty()) {
            plan_.failedRow = line.fileRow;
            plan_.error = refused;
            (plan_.*Rule::kLines).clear();
            return;
        }
        (plan_.*Rule::kLines).append(std::move(line));
    }

    SheetRowHandler Handler()
    {
        return {[this](const QStringList &header) { Header(header); },
                [this](int index, const QStringList &cells) { Row(index, cells); }};
    }

    Plan Finish()
    {
        plan_.ok = plan_.error.isEmpty();
        return std::move(plan_);
    }

    // A table read whole.
    Plan Check(const SheetTable &table)
    {
        Header(table.header);
        for (int r = 0; r < table.rows.size(); ++r)
            Row(r, table.rows.at(r));
        return Finish();
    }

private:
    Rule rule_;
    Plan plan_;
    QVector<int> column_;
    SharedTexts shared_;
};

} // namespace vkt
