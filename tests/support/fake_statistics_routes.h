#pragma once

// The statistics overview of the fake learning service, for the dashboard and whoever shows the
// account's figures.
//
//   FakeStatistics stats(service);
//   stats.overview.insert("study_days", 12);
//   ... GET /api/v1/statistics/overview?utc_offset_minutes=480 ...
//   EXPECT_EQ(stats.offsets.last(), 480);

#include <QList>

#include "base/json.h"
#include "support/fake_service.h"

struct FakeStatistics {
  // Installs GET "/api/v1/statistics/overview": a missing Bearer token gives 401
  // "UNAUTHENTICATED", otherwise 200 with `overview`.
  explicit FakeStatistics(FakeService& service);
  FakeStatistics(const FakeStatistics&) = delete;  // the routes hold this object
  FakeStatistics& operator=(const FakeStatistics&) = delete;

  // A complete answer with every figure set; tests change what they look at.
  static JsonObject sampleOverview();

  JsonObject overview = sampleOverview();
  // The "utc_offset_minutes" of every request, in order (as sent, so a text).
  QList<QString> offsets;
};
