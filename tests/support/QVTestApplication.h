#pragma once
// The one QApplication of a test binary that needs real widgets, offscreen
// unless a platform is set.

#include <gtest/gtest.h>

#include <memory>

class QApplication;

// Makes the application on first use; it lives until the process ends, so
// every test of the binary shares it.
void QVEnsureTestApplication();

// For binaries whose tests all need widgets: the application is made before
// the first test and freed after the last. Register it once per binary with
// ::testing::AddGlobalTestEnvironment.
class QVTestApplicationEnvironment : public ::testing::Environment {
public:
    QVTestApplicationEnvironment();
    ~QVTestApplicationEnvironment() override;
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<QApplication> iApp;
};
