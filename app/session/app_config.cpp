/*
 * Checks the build-time service address and trims its trailing slash, throwing StateError through
 * refuse() at the first failed check.
 */
#include "session/app_config.h"

#include <QHostAddress>
#include <QUrl>

#include "build_config.h"
#include "base/errors.h"

namespace {

[[noreturn]] void refuse() {
  throw StateError(QStringLiteral("TOVRIN service URL must be an absolute HTTP(S) URL"));
}

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

QString AppConfig::apiBaseUrl() { return normalized(QStringLiteral(MIREVALE_API_BASE_URL)); }

QString AppConfig::normalized(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) refuse();
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) refuse();
  // "https:///x" and "https://:80" parse, but name no host to talk to.
  if (url.host().isEmpty()) refuse();
  if (scheme == QLatin1String("http") && !isLoopbackHost(url.host())) refuse();

  QString result = text;
  if (result.endsWith(u'/')) result.chop(1);
  return result;
}
