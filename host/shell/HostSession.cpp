// Loading, sizing and unloading the report module for quorix-host.
#include "host/shell/HostSession.h"

#include "host/shell/HostLog.h"

namespace {

// The pointer leads into the string's own buffer and ends with a zero, so the QString must outlive
// the use and stay unmodified.
const char16_t* utf16(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

}  // namespace

bool HostSession::start(const HostOptions& o, const QString& password, QString& error) {
    if (!library_.open(o.modulePath, error)) return false;
    // Held in a named variable so its buffer lasts through the load call; version and date are
    // joined as "1.0;" followed by the date.
    const QString versionFecha = o.clientVersion + ';' + o.clientDate;
    const ModuleWindowHandle handle =
        library_.QOpLoadDllW(0, utf16(o.protocol), utf16(o.alias), utf16(o.server), utf16(o.user),
                             utf16(password), utf16(o.company), utf16(o.extra), utf16(versionFecha));
    // Set before the handle is checked, so stop still unloads a module whose window was not found.
    loaded_ = true;
    qCDebug(lcHost).noquote() << "module" << o.modulePath << "loaded for company" << o.company << "over" << o.protocol;
    window_ = QWidget::find(WId(handle));
    if (window_ == nullptr) {
        error = QString("the module returned the handle %1, which names no window of this process").arg(handle);
        return false;
    }
    return true;
}

void HostSession::resize(int width, int height) {
    if (loaded_) library_.CambiarTamano(width, height);
}

void HostSession::stop() {
    if (!loaded_) return;
    // Cleared before the unload call, so a nested or later stop returns at once.
    loaded_ = false;
    window_ = nullptr;
    library_.QOpUnLoadDll();
    qCDebug(lcHost) << "module unloaded";
}
