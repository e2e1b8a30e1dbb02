// Check boxes, radio buttons, combo boxes, track bars, buttons and menu
// items: which operator actions and which calls by code fire which events.
#include "vcl/Controls.h"
#include "vcl_support.h"

#include <QAbstractItemView>
#include <QAction>
#include <QLineEdit>
#include <QWheelEvent>

using namespace vcltest;

namespace {

class CheckBox : public Fixture {};
class RadioButton : public Fixture {};
class ComboBox : public Fixture {};
class TrackBar : public Fixture {};
class Button : public Fixture {};

} // namespace

// ---------------------------------------------------------------- CheckBox

TEST_F(CheckBox, ClickFiresOnEveryChangeOfStateByCodeOrOperatorOnly) {
    vcl::CheckBox box(host(), "Rev encoder wires", false);
    QList<bool> seen; // the state each handler run saw
    box.OnClick = [&](QObject*) { seen << box.checked(); };
    box.setChecked(false); // no change
    EXPECT_TRUE(seen.isEmpty());
    box.setChecked(true); // code: fires, unlike QAbstractButton::clicked
    click(&box);          // the operator
    click(&box);
    box.click();
    box.setChecked(false); // no change
    EXPECT_EQ(seen, QList<bool>({true, false, true, false}));
}

// ---------------------------------------------------------------- RadioButton

TEST_F(RadioButton, ExclusiveAmongDirectSiblingsOnlyAndClickOnlyOnSelection) {
    // Three buttons on the window and two in a group box inside it: two groups.
    vcl::RadioButton a(host(), "a", true);
    vcl::RadioButton b(host(), "b", false);
    vcl::RadioButton c(host(), "c", false);
    vcl::GroupBox box(host(), "Encoder", true);
    vcl::RadioButton d(&box, "d", true);
    vcl::RadioButton e(&box, "e", false);
    QStringList clicks;
    for (auto* button : {&a, &b, &c, &d, &e}) {
        button->OnClick = [&clicks, button](QObject* sender) {
            EXPECT_EQ(sender, button);
            EXPECT_TRUE(button->checked()); // selected before the event
            clicks << button->text();
        };
    }
    const auto states = [&] {
        QString s;
        for (auto* button : {&a, &b, &c, &d, &e})
            s += button->checked() ? '1' : '0';
        return s;
    };

    click(&b); // the operator selects b
    EXPECT_EQ(states(), "01010");
    click(&b); // clicking the selected one: nothing, and it stays selected
    EXPECT_EQ(states(), "01010");
    b.click();
    EXPECT_EQ(states(), "01010");
    e.setChecked(true); // code, in the other group
    EXPECT_EQ(states(), "01001");
    e.setChecked(false); // unselecting fires nothing and touches no other button
    EXPECT_EQ(states(), "01000");
    c.setEnabled(false);
    c.setChecked(true); // code can select a disabled button
    EXPECT_EQ(states(), "00100");
    c.setChecked(true); // already selected: nothing
    EXPECT_EQ(clicks, QStringList({"b", "e", "c"}));
}

TEST_F(RadioButton, ArrowKeysSelectTheNextEnabledButtonOfTheGroup) {
    vcl::RadioButton a(host(), "a", true);
    vcl::RadioButton b(host(), "b", false);
    vcl::RadioButton c(host(), "c", false);
    vcl::GroupBox box(host(), "Scope", false);
    vcl::RadioButton other(&box, "other", false);
    b.setEnabled(false);
    QStringList clicks;
    for (auto* button : {&a, &b, &c, &other}) {
        button->show();
        button->OnClick = [&clicks, button](QObject*) { clicks << button->text(); };
    }
    key(&a, Qt::Key_Down); // b is disabled: c
    EXPECT_TRUE(c.checked());
    EXPECT_FALSE(a.checked());
    key(&c, Qt::Key_Right); // wraps round to a
    key(&a, Qt::Key_Up);    // and back to c
    EXPECT_EQ(clicks, QStringList({"c", "a", "c"}));
    EXPECT_FALSE(other.checked());
}

TEST_F(RadioButton, SelectingInsideAClickHandlerKeepsTheGroupConsistent) {
    // A dump handler may select another button of the same group from a click event.
    vcl::RadioButton x(host(), "x", false);
    vcl::RadioButton y(host(), "y", false);
    QStringList clicks;
    x.OnClick = [&](QObject*) {
        clicks << "x";
        y.setChecked(true);
    };
    y.OnClick = [&](QObject*) { clicks << "y"; };
    x.setChecked(true);
    EXPECT_EQ(clicks, QStringList({"x", "y"}));
    EXPECT_FALSE(x.checked());
    EXPECT_TRUE(y.checked());
}

// ---------------------------------------------------------------- ComboBox

namespace {

struct ComboLog {
    QStringList events; // "click:<text>:<index>" and "change:<text>"
    void bind(vcl::ComboBox& combo) {
        combo.OnClick = [this, &combo](QObject*) {
            events << QString("click:%1:%2").arg(combo.text()).arg(combo.itemIndex());
        };
        combo.OnChange = [this, &combo](QObject*) { events << "change:" + combo.text(); };
    }
};

const QStringList idleItems = {"25%", "50%", "75%"};

} // namespace

TEST_F(ComboBox, DesignStateHasTheTextAndNoSelection) {
    vcl::ComboBox combo(host(), "Amps", idleItems);
    EXPECT_EQ(combo.text(), "Amps");
    EXPECT_EQ(combo.itemIndex(), -1);
    EXPECT_EQ(combo.items(), idleItems);
    EXPECT_EQ(combo.insertPolicy(), QComboBox::NoInsert);
    EXPECT_EQ(combo.completer(), nullptr);
}

TEST_F(ComboBox, PickFromTheListFiresClickThenChangeWithTheItemAsText) {
    vcl::ComboBox combo(host(), "Amps", idleItems);
    ComboLog log;
    log.bind(combo);
    combo.showPopup();
    QAbstractItemView* view = combo.view();
    view->setCurrentIndex(combo.model()->index(1, 0));
    key(view, Qt::Key_Return, "\r"); // chosen in the open list
    EXPECT_EQ(log.events, QStringList({"click:50%:1", "change:50%"}));

    // The arrow keys on the closed box pick the next item as well.
    log.events.clear();
    key(&combo, Qt::Key_Down);
    EXPECT_EQ(log.events, QStringList({"click:75%:2", "change:75%"}));
}

TEST_F(ComboBox, EditingFiresChangeOnlyAndLeavingOrEnterIsNoPick) {
    vcl::ComboBox combo(host(), "Amps", idleItems);
    ComboLog log;
    log.bind(combo);
    QLineEdit* edit = combo.lineEdit();
    edit->selectAll();
    type(edit, "50%"); // now equal to an item
    EXPECT_EQ(log.events, QStringList({"change:5", "change:50", "change:50%"}));
    log.events.clear();
    key(edit, Qt::Key_Return, "\r"); // plain QComboBox reports this as `activated`
    focusIn(&combo);
    focusOut(&combo);
    EXPECT_TRUE(log.events.isEmpty()) << log.events.join(' ').toStdString();
    EXPECT_EQ(combo.text(), "50%");
    EXPECT_EQ(combo.count(), 3); // Enter inserted nothing
}

TEST_F(ComboBox, CodeSelectsAndSetsWithoutClicksAndChangesOnlyOnADifferentText) {
    vcl::ComboBox combo(host(), "Amps", idleItems);
    ComboLog log;
    log.bind(combo);
    combo.setItemIndex(2);
    EXPECT_EQ(combo.text(), "75%");
    combo.setItemIndex(7); // out of range: no selection, no text
    EXPECT_EQ(combo.itemIndex(), -1);
    EXPECT_EQ(combo.text(), "");
    combo.setItems({"/dev/ttyS0", "/dev/ttyUSB0"});
    EXPECT_EQ(combo.itemIndex(), -1);
    combo.setItemIndex(0);
    EXPECT_TRUE(log.events.isEmpty());

    combo.setText("/dev/ttyS0"); // the same text
    combo.setText("COM1");
    EXPECT_EQ(log.events, QStringList({"change:COM1"}));
}

// ---------------------------------------------------------------- TrackBar

TEST_F(TrackBar, EveryScrollNotificationFiresWithThePositionAlreadyNew) {
    vcl::TrackBar track(host(), Qt::Horizontal, 1, 11, 6);
    QList<int> positions;
    track.OnChange = [&](QObject*) { positions << track.position(); };
    track.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    key(&track, Qt::Key_End);
    key(&track, Qt::Key_Right); // at the maximum: no change, still an event
    key(&track, Qt::Key_PageDown);
    key(&track, Qt::Key_Home);
    key(&track, Qt::Key_Left);
    const QPoint start = track.rect().center();
    QWheelEvent wheel(QPointF(start), track.mapToGlobal(QPointF(start)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&track, &wheel);
    // One notch of the wheel moves three lines, at most a page.
    EXPECT_EQ(positions, QList<int>({7, 11, 11, 9, 1, 1, 3}));
    EXPECT_EQ(track.value(), 3);
}

TEST_F(TrackBar, AVerticalBarHasItsMinimumAtTheTop) {
    vcl::TrackBar track(host(), Qt::Vertical, 1, 4, 3);
    QList<int> positions;
    track.OnChange = [&](QObject*) { positions << track.position(); };
    EXPECT_TRUE(track.invertedAppearance());
    key(&track, Qt::Key_Down); // the thumb goes down: towards the maximum
    key(&track, Qt::Key_Down);
    key(&track, Qt::Key_Up);
    EXPECT_EQ(positions, QList<int>({4, 4, 3}));
}

// ---------------------------------------------------------------- buttons and menu items

TEST_F(Button, ButtonsFireOnTheOperatorsClickAndOnClickByCode) {
    vcl::Button button(host(), "Connect");
    vcl::SpeedButton speed(host(), "Fwd");
    Counter pushed, jogged;
    button.OnClick = pushed.handler();
    speed.OnClick = jogged.handler();
    click(&button);
    button.click();
    click(&speed);
    speed.click();
    EXPECT_EQ(pushed.count, 2);
    EXPECT_EQ(jogged.count, 2);
    button.setEnabled(false);
    click(&button);
    EXPECT_EQ(pushed.count, 2);
}

TEST_F(Button, MenuItemFiresWhenChosenAndKeepsTheTickItWasGiven) {
    QAction action("Show File Buffer");
    auto* item = new vcl::MenuItem(&action); // owned by the action
    QList<bool> seen;
    item->OnClick = [&](QObject*) {
        seen << item->checked();
        if (!item->checked()) item->setChecked(true);
    };
    EXPECT_FALSE(item->checked());
    EXPECT_FALSE(action.isChecked());
    item->click();
    item->click();
    action.trigger(); // as the menu does
    EXPECT_EQ(seen, QList<bool>({false, true, true}));
    EXPECT_TRUE(item->checked());
    EXPECT_TRUE(action.isChecked());
}
