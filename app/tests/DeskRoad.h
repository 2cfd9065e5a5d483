#pragma once
// The steps every whole-program window test takes between a user's actions:
// let the program finish what an action set off, and bring a window to the
// front as a click on it would.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "gallery/tests/GallerySettle.h"
#include "nimb/NimbApplication.h"
#include "nimb/gui/NimbWindow.h"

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
