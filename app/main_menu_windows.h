#pragma once
// The function menu and the navigation panel of the main window: which entry
// opens which window, and how.  Every window exists from start-up; opening
// one shows it (non-modal, in front), except the handheld data import, which
// is shown modally.
#include <QString>
#include <vector>

class QWidget;

namespace vkt
{

extern const QString kNoStockRight; // "您没有权限查看库存！"

enum class OpenHow {
    Show,
    HidePeerPush, // hide the window's peer-push button first
    StockRight,   // only with the stock right
    CustomerList, // customer list for maintenance: CustomerPickMode "NOR"
    StoreList,    // warehouse list for maintenance: StorePickMode "NOR"
    ShowRestore,  // show, then restore from minimized or maximized
    Modal,
};

struct NavEntry {
    const char *menu;     // top-level menu caption (menu entries)
    const char *caption;  // item or button caption; empty for a bare block
    const char *handler;  // object name of the action or button
    QWidget *(*window)(); // the window's global
    OpenHow how;
    const char *peerButton; // for HidePeerPush: the button's object name
    const char *hint;       // status tip, may be empty
};

// Menu items in menu order; an item with an empty caption is a top-level
// entry without submenu (its caption is `menu`).
const std::vector<NavEntry> &MenuEntries();
// The navigation panel's buttons that open a window.
const std::vector<NavEntry> &NavigationEntries();

// Opens the entry's window; parent owns the refusal message.
void OpenEntry(const NavEntry &entry, QWidget *parent);

} // namespace vkt
