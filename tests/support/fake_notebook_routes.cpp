/*
 * Registers both notebook item POST routes with a fixed 201 answer and an empty JSON object.
 */
#include "support/fake_notebook_routes.h"

#include "support/fake_service.h"

void installNotebookRoutes(FakeService& service) {
  service.on("POST", QString::fromUtf8(kFakeSentenceItemsPath), 201, "{}");
  service.on("POST", QString::fromUtf8(kFakeWordItemsPath), 201, "{}");
}
