#pragma once
// The base of end-to-end tests: the program's desktop is up and the stand-in service is back
// to its defaults (started, no answers set, nothing recorded) before each test.
#include <gtest/gtest.h>

#include "harness/config.h"
#include "harness/desktop.h"
#include "harness/files.h"
#include "harness/process.h"
#include "harness/profile.h"
#include "harness/service.h"
#include "harness/x11.h"

namespace e2e {

class Test : public ::testing::Test {
  protected:
    void SetUp() override {
        desktop();
        service().reset();
    }
    Service& svc() { return service(); }
};

}  // namespace e2e
