#pragma once
#include "reports/figures_frame_widget.h"

// "销售单据": the outbound lines of one document, each with its own price.
class TForm24 : public VktFigureForm
{
    Q_OBJECT
  public:
    TForm24();

    // Lists the lines whose document number equals number, renames the
    // window after it and shows it.  False (told) when the database refused.
    bool ShowDocument(const QString &number);

  protected:
    QString ColumnTitle(int column, const QString &field) const override;
};

extern TForm24 *Form24;
