/*
 * Maps each SecureStore call onto one QtKeychain job under this store's service name. makeJob
 * prepares the job, runJob starts it and suspends until its finished signal, and the caller then
 * reads the job's error and data, so the job must outlive that signal. EntryNotFound is not a
 * failure for read or remove: read then succeeds with no value.
 */
#include "keychain_secure_store.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

// Jobs delete themselves after `finished`; keep them alive until we have read the result.
template <class Job>
std::unique_ptr<Job> makeJob(const QString& service, const QString& key) {
  auto job = std::make_unique<Job>(service);
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

template <class Job>
QCoro::Task<bool> runJob(Job* job) {
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  // Any error other than NoError gives false; callers then look at job->error() to tell a missing
  // entry from a real failure.
  co_return job->error() == QKeychain::NoError;
}

SecureStoreResult failure(const QKeychain::Job& job) {
  SecureStoreResult result;
  result.error = job.errorString();
  return result;
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName, QObject* parent)
    : QObject(parent), _serviceName(std::move(serviceName)) {}

QCoro::Task<SecureStoreResult> KeychainSecureStore::read(QString key) {
  auto job = makeJob<QKeychain::ReadPasswordJob>(_serviceName, key);
  const bool ok = co_await runJob(job.get());
  // Only EntryNotFound passes on to success here; ok stays false so value stays empty, which is
  // how "no entry" is reported.
  if (!ok && job->error() != QKeychain::EntryNotFound) co_return failure(*job);
  SecureStoreResult result;
  result.ok = true;
  if (ok) result.value = job->textData();
  co_return result;
}

QCoro::Task<SecureStoreResult> KeychainSecureStore::write(QString key, QString value) {
  auto job = makeJob<QKeychain::WritePasswordJob>(_serviceName, key);
  job->setTextData(value);
  if (!co_await runJob(job.get())) co_return failure(*job);
  co_return SecureStoreResult{true, std::nullopt, {}};
}

QCoro::Task<SecureStoreResult> KeychainSecureStore::remove(QString key) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(_serviceName, key);
  const bool ok = co_await runJob(job.get());
  // Removing a key that was never stored ends in EntryNotFound and so still succeeds.
  if (!ok && job->error() != QKeychain::EntryNotFound) co_return failure(*job);
  co_return SecureStoreResult{true, std::nullopt, {}};
}
