// Registration entry point of the secure storage plug-in.
#include <QCoreApplication>

#include "keychain_secure_store.h"
#include "plugins/secure_store.h"
#include "tavolt/engine.h"

extern "C" TAVOLT_EXPORT void secure_storage_register_with_registrar(
    TavoltPluginRegistrar* registrar) {
  // One service per process, named after the application so its entries stay its own.
  static KeychainSecureStore* store = nullptr;
  if (!store) {
    const QString service = QCoreApplication::organizationName().isEmpty()
                                ? QStringLiteral("mirevale_app")
                                : QCoreApplication::organizationName() + u'/' +
                                      QCoreApplication::applicationName();
    store = new KeychainSecureStore(service, QCoreApplication::instance());
  }
  tavolt_registrar_publish(registrar, SecureStore::interfaceId, static_cast<SecureStore*>(store));
}
