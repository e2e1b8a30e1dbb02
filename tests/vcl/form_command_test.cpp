// The form: a control disabled while it holds the focus hands it to no one,
// and the close query. The command field: Enter and the history.
#include "vcl/CommandEdit.h"
#include "vcl/Controls.h"
#include "vcl/Form.h"
#include "vcl_support.h"

#include <stdexcept>

using namespace vcltest;

namespace {

class Form : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        quitOnLastClosed_ = QApplication::quitOnLastWindowClosed();
        // Closing the last window would end every later modal loop of this program.
        QApplication::setQuitOnLastWindowClosed(false);
        auto* client = new QWidget(&form);
        form.setCentralWidget(client);
        group = new vcl::GroupBox(client, "Group", true);
        group->setGeometry(10, 10, 200, 80);
        first = new vcl::Button(group, "First");
        first->setGeometry(10, 20, 80, 25);
        // What Qt would hand the focus to: next in tab order, in the same group.
        next = new vcl::Button(group, "Next");
        next->setGeometry(100, 20, 80, 25);
        edit = new vcl::Edit(client, "text");
        edit->setGeometry(10, 100, 80, 20);
        form.resize(300, 200);
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &form; }));
    }
    void TearDown() override {
        QApplication::setQuitOnLastWindowClosed(quitOnLastClosed_);
        Fixture::TearDown();
    }
    void focus(QWidget* w) {
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == w; }));
    }

    vcl::Form form;
    vcl::GroupBox* group = nullptr;
    vcl::Button* first = nullptr;
    vcl::Button* next = nullptr;
    vcl::Edit* edit = nullptr;
    bool quitOnLastClosed_ = true;
};

class CommandEdit : public Fixture {};

} // namespace

TEST_F(Form, AControlDisabledWithTheFocusLeavesTheWindowWithoutFocus) {
    for (QWidget* w : {(QWidget*)first, (QWidget*)edit}) {
        focus(w);
        w->setEnabled(false);
        EXPECT_EQ(QApplication::focusWidget(), nullptr) << w->objectName().toStdString();
        EXPECT_EQ(form.focusWidget(), nullptr);
        EXPECT_EQ(QApplication::activeWindow(), &form); // the window itself stays active
        w->setEnabled(true);
    }

    // Tab from nowhere and Tab from a control still move on.
    key(&form, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), nullptr);
    focus(first);
    key(first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
    key(next, Qt::Key_Tab, {}, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), first);

    // A disabled parent takes the focus from its controls as well.
    focus(first);
    group->setEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(Form, TheCloseQueryDecidesAndAFailingOneKeepsTheWindow) {
    EXPECT_TRUE(form.close()); // no query: closes
    form.show();
    int asked = 0;
    bool answer = false;
    form.OnCloseQuery = [&](QObject* sender, bool& canClose) {
        EXPECT_EQ(sender, &form);
        EXPECT_TRUE(canClose);
        ++asked;
        canClose = answer;
    };
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    answer = true;
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(asked, 2);

    form.show();
    form.OnCloseQuery = [](QObject*, bool&) { throw std::runtime_error("query failed"); };
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(reported_, QStringList{"query failed"});
}

TEST_F(CommandEdit, EnterFiresReturnAndOtherKeysEditAsUsual) {
    vcl::CommandEdit edit(host(), "v");
    Counter returns;
    edit.OnReturn = returns.handler();
    key(&edit, Qt::Key_Return, "\r");
    key(&edit, Qt::Key_Enter, "\r", Qt::KeypadModifier);
    key(&edit, Qt::Key_Return, "\r", Qt::ShiftModifier);
    EXPECT_EQ(returns.count, 3);
    key(&edit, Qt::Key_Return, "\r", Qt::ControlModifier);
    key(&edit, Qt::Key_Return, "\r", Qt::AltModifier);
    edit.end(false);
    type(&edit, "1");
    EXPECT_EQ(returns.count, 3);
    EXPECT_EQ(edit.text(), "v1"); // Enter leaves the text as it is
}

TEST_F(CommandEdit, UpAndDownWalkTheCommandsSentAndComeBackToTheDraft) {
    vcl::CommandEdit edit(host(), "");
    for (const char* sent : {"v", "12", "12", "", "x y"})
        edit.remember(sent);
    EXPECT_EQ(edit.history(), (QStringList{"v", "12", "x y"}));

    edit.setText("dr");
    const auto up = [&] { key(&edit, Qt::Key_Up); };
    const auto down = [&] { key(&edit, Qt::Key_Down); };
    up();
    EXPECT_EQ(edit.text(), "x y");
    up();
    EXPECT_EQ(edit.text(), "12");
    up();
    EXPECT_EQ(edit.text(), "v");
    up(); // the oldest stays
    EXPECT_EQ(edit.text(), "v");
    down();
    EXPECT_EQ(edit.text(), "12");
    down();
    EXPECT_EQ(edit.text(), "x y");
    down();
    EXPECT_EQ(edit.text(), "dr");
    down(); // below the draft there is nothing
    EXPECT_EQ(edit.text(), "dr");

    // After a send the field still shows the command: Up skips to the one before.
    edit.setText("x y");
    edit.remember("x y");
    up();
    EXPECT_EQ(edit.text(), "12");
    down();
    down();
    EXPECT_EQ(edit.text(), "x y");

    // Keys with Ctrl or Alt are the line edit's own.
    up();
    key(&edit, Qt::Key_Down, {}, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), "12");
}
