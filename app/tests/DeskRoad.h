#pragma once
// The steps every whole-program window test takes between a user's actions:
// let the program finish what an action set off, and bring a window to the
// front as a click on it would, and put the desk away as a test ends.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "app/QVApp.h"
#include "gallery/tests/GallerySettle.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/gui/NimbWindow.h"
#include "tests/support/QVCloseWindows.h"

// Posted messages, widget events and thumbnail jobs, until none is left.
inline void Settle() {
    SettleGallery();
    if (NimbApplication* app = NimbApplication::GetApplication()) app->DeliverPostedMessages();
    SettleGallery();
}

// Brings the window to the front as a click on it would, and waits until
// it is the active one, which window shortcuts need.
inline void Activate(NimbWindow& window) {
    QWidget* top = window.GetTopLevel();
    ASSERT_NE(top, nullptr);
    window.BringToFront();
    top->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(top, 5000)) << window.GetTitle().toStdString();
    Settle();
}

// Every window closed unasked, the program shut down and its plug-ins
// unloaded, and the answerers a test put in for alerts, file choosers and
// modal windows taken away again.
inline void PutDeskAway(NimbPtr<QVApp>& app) {
    QVCloseWindowsUnasked();
    Settle();
    if (app) app->ShutDown();
    app.reset();  // unloads the plug-ins
    NimbAlert::SetDefaultAnswerer({});
    NimbFileDialog::SetAnswerer({});
    NimbFileDialog::SetDefaultAnswerer({});
    NimbWindow::SetModalAnswerer({});
}
