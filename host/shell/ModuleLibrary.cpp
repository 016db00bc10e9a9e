// dlopen / dlsym of the report module's exports.
#include "host/shell/ModuleLibrary.h"

#include <dlfcn.h>

namespace {

// Fn is deduced from the field passed as target, so the cast trusts the pointer types declared for
// the exports: dlsym returns an untyped address and can't detect a changed signature.
template <class Fn>
bool resolve(void* handle, const char* name, Fn& target, const QString& path, QString& error) {
    target = reinterpret_cast<Fn>(dlsym(handle, name));
    if (target == nullptr) error = QString("%1 does not export %2").arg(path, QString::fromLatin1(name));
    return target != nullptr;
}

}  // namespace

bool ModuleLibrary::open(const QString& path, QString& error) {
    // RTLD_NOW makes an unresolved function symbol fail here rather than at its first call,
    // RTLD_LOCAL keeps the module's symbols from serving libraries loaded later, and RTLD_NODELETE
    // keeps it mapped even after a dlclose.
    void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        error = QString("cannot load the module: %1").arg(QString::fromLocal8Bit(dlerror()));
        return false;
    }
    // The chain stops at the first missing export, leaving earlier pointers set and later ones
    // untouched, so the pointers are complete only when open returns true.
    return resolve(handle, "QOpLoadDll", QOpLoadDll, path, error) &&
           resolve(handle, "QOpLoadDllW", QOpLoadDllW, path, error) &&
           resolve(handle, "QOpUnLoadDll", QOpUnLoadDll, path, error) &&
           resolve(handle, "getServerGuidNet", getServerGuidNet, path, error) &&
           resolve(handle, "getServerNameNet", getServerNameNet, path, error) &&
           resolve(handle, "getServerPublicT", getServerPublicT, path, error) &&
           resolve(handle, "getServerGuidNetW", getServerGuidNetW, path, error) &&
           resolve(handle, "getServerNameNetW", getServerNameNetW, path, error) &&
           resolve(handle, "getServerPublicTW", getServerPublicTW, path, error) &&
           resolve(handle, "CambiarAltura", CambiarAltura, path, error) &&
           resolve(handle, "CambiarTamano", CambiarTamano, path, error) &&
           resolve(handle, "CambiarTamanoW", CambiarTamanoW, path, error);
}
