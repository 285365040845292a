#pragma once
// A stand-in for the desktop's tray on a test bus: it owns org.kde.StatusNotifierWatcher,
// records the items that register with it, and acts as the tray host would: it reads an
// item's properties and its menu over com.canonical.dbusmenu, and clicks menu entries.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// An item as it registered: its bus name and object path.
struct TrayItem {
    std::string service;
    std::string path;
};

// One entry of an item's menu, as dbusmenu describes it.
struct TrayMenuNode {
    int32_t id = 0;
    std::string type;  // "standard" or "separator"
    std::string label;
    bool enabled = true;
    bool visible = true;
    std::vector<TrayMenuNode> children;
};

class StatusNotifierWatcher {
  public:
    // Connects to the bus at this address and owns the watcher's name before it returns;
    // throws std::runtime_error when either fails.
    explicit StatusNotifierWatcher(const std::string& bus_address);
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    // The first item that registers, waiting at most `timeout`.
    std::optional<TrayItem> wait_item(std::chrono::milliseconds timeout);
    std::vector<TrayItem> items() const;

    // A string or object-path property of the item (org.kde.StatusNotifierItem); throws
    // std::runtime_error when the item does not answer.
    std::string property(const TrayItem& item, const std::string& name);
    // The item's whole menu (the root's children are the entries); throws like property.
    TrayMenuNode menu(const TrayItem& item);
    // Sends the dbusmenu event "clicked" for the entry; the error text, empty on success.
    std::string click(const TrayItem& item, int32_t id);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The menu's entry with this label, searched depth first; none when there is none.
std::optional<TrayMenuNode> find_entry(const TrayMenuNode& root, const std::string& label);

}  // namespace e2e
