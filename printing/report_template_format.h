#pragma once
// Our report template format: plain UTF-8 text, one statement a line.  The
// format is described in PrintTemplate/README.md; built-in report forms are
// written in it too.
#include "report_layout.h"

namespace vkt
{

struct TemplateParseResult {
    bool ok = false;
    ReportLayout layout;
    int errorLine = 0; // 1-based, 0 when the error is not tied to a line
    QString error;
};

TemplateParseResult ParseReportTemplate(const QString &text);

// A form built into the program: parsed, with a warning naming it when its
// text is at fault (the layout is then what parsed before the fault).
ReportLayout BuiltInLayout(const QString &text, const char *what);

// The bracket expressions of one element text.  False with a message when an
// expression is not one the renderer knows.
bool ParseElementText(const QString &text, QList<TextPart> *parts, QString *error);

} // namespace vkt
