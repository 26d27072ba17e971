#pragma once

// The two notebook item routes on the fake learning service: POST
// "/api/v1/sentences/notebooks/current/items" and "/api/v1/vocabulary/notebooks/current/items",
// answered 201 with an empty object. The service's log keeps every body.

class FakeService;

inline constexpr const char* kFakeSentenceItemsPath = "/api/v1/sentences/notebooks/current/items";
inline constexpr const char* kFakeWordItemsPath = "/api/v1/vocabulary/notebooks/current/items";

void installNotebookRoutes(FakeService& service);
