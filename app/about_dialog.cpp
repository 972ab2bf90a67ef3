/*
 * Builds the fixed-size about window from constant text. The constructor first records itself in
 * the global Form39, then stacks two greeting lines, a two-column grid and a version history list
 * in one vertical layout. The grid pairs plain captions with highlighted labels for the company
 * name and web address. BlueLabel gives each highlighted label its point size, weight and blue
 * colour and switches off all text interaction.
 */
#include "about_dialog.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

// Null until the constructor runs; the constructor points it at the new window before building any
// child.
TForm39 *Form39 = nullptr;

namespace
{
// The maker's address: a plain label, never a link.  A reserved name, so it
// cannot lead anyone to a stranger's site.
const char kMakerWebAddress[] = "www.qingwu-data.example";

QLabel *BlueLabel(const QString &text, int pointSize, bool bold)
{
    auto *l = new QLabel(text);
    QFont f = l->font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: #1a4fc4;"));
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}
} // namespace

TForm39::TForm39() : VktForm(QStringLiteral("关于我们"))
{
    Form39 = this;
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(613, 452);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, 20, 24, 20);
    v->setSpacing(8);
    v->addWidget(new QLabel(QStringLiteral("欢迎使用我司软件")));
    v->addWidget(new QLabel(QStringLiteral("如有任何疑问可以联系我们")));

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->addWidget(new QLabel(QStringLiteral("公司名称：")), 0, 0);
    grid->addWidget(BlueLabel(QStringLiteral("青梧数据有限公司"), 16, true), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("公司网站：")), 1, 0);
    grid->addWidget(BlueLabel(QString::fromLatin1(kMakerWebAddress), 16, false), 1, 1);
    // All extra width goes to column 1, so the captions in column 0 keep their natural width and
    // the values line up beside them.
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);

    v->addSpacing(8);
    v->addWidget(BlueLabel(QStringLiteral("版本升级信息"), 16, true));
    ListBox1 = new QListWidget;
    ListBox1->addItems({QStringLiteral("8.3.3.3     20230821    "), QStringLiteral("升级了登录的优化，不加载所有数据"),
                        QString(), QStringLiteral("8.3.3.4      20230921"),
                        QStringLiteral("出库明细关于售价变为可以修改")});
    // Stretch factor 1 gives the list every pixel the labels leave over in the fixed 613 by 452
    // window.
    v->addWidget(ListBox1, 1);
}
