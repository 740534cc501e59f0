// The window's size comes from its layout: on every display the tests are run
// for (see CMakeLists.txt), no caption, tree node, box or button text is cut,
// and the window, Save and Close included, lies on the screen.

#include "FormHarness.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

namespace corv::test {
namespace {

// The page names passed to SelectPage, one per page of the window.
const char* const kPages[] = {"Connection", "NameFields", "AddressFields", "AdditionalFields"};

// A caption as drawn: the mnemonic marker is not shown.
QString Shown(const QString& caption) {
    QString text = caption;
    // "&&" stands for a literal ampersand, so pairs are parked as \x01, the single mnemonic
    // markers are removed, and the pairs are restored. For example, "Save && &Close" becomes "Save
    // & Close".
    return text.replace("&&", "\x01").remove('&').replace('\x01', '&');
}

// The width a line edit draws its text in, as the style lays the box out.
int TextRoom(const QLineEdit& box) {
    // Builds the same style option a QLineEdit paints with and takes the contents rectangle. It
    // then removes the text margins and 2 px on each side; for example, 200 px contents with no
    // text margins leaves 196.
    QStyleOptionFrame option;
    option.initFrom(&box);
    option.lineWidth = box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box);
    const QRect contents = box.style()->subElementRect(QStyle::SE_LineEditContents, &option, &box);
    const int lineEditMargin = 2;  // QLineEdit's own horizontal margin on each side
    return contents.marginsRemoved(box.textMargins()).width() - 2 * lineEditMargin;
}

int TextRoom(const QComboBox& list) {
    QStyleOptionComboBox option;
    option.initFrom(&list);
    // The edit-field sub-control is where the list draws its current entry, so every item must fit
    // in it.
    return list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list).width();
}

int TextRoom(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    // The button's text is set on the option, so the style computes its contents rectangle as it
    // would when painting that caption.
    option.text = button.text();
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
}

class SettingsFormLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A long SSN caption is set so that the widest label the host can supply is among those
        // measured.
        h.host->application().SetHostPreference("MIPerson", "Alternate SSN Label", "Social Security Number Attribute");
        h.Open();
    }

    // Each text as drawn on each page, with the room it has.
    void ExpectEveryTextWhole() {
        for (const char* page : kPages) {
            // Each page is selected and events are processed so layout and visibility settle.
            // After that, only visible widgets, those of the current page plus the frame, are
            // measured.
            h.form->SelectPage(page);
            QApplication::processEvents();
            SCOPED_TRACE(page);
            for (QLabel* label : h.form->findChildren<QLabel*>()) {
                // Labels with no text, such as a picture-only label, have nothing to cut and are
                // skipped.
                if (!label->isVisible() || label->text().isEmpty()) continue;
                const QFontMetrics metrics = label->fontMetrics();
                EXPECT_LE(metrics.horizontalAdvance(Shown(label->text())), label->contentsRect().width())
                    << label->objectName().toStdString();
                EXPECT_LE(metrics.height(), label->contentsRect().height()) << label->objectName().toStdString();
            }
            for (QLineEdit* box : h.form->findChildren<QLineEdit*>()) {
                if (!box->isVisible()) continue;
                // displayText is measured, so a password box is judged by the mask characters it
                // actually draws.
                EXPECT_LE(box->fontMetrics().horizontalAdvance(box->displayText()), TextRoom(*box))
                    << box->objectName().toStdString();
            }
            for (QComboBox* list : h.form->findChildren<QComboBox*>()) {
                if (!list->isVisible()) continue;
                // Every entry is measured, not only the current one, since any entry can be
                // chosen.
                for (int i = 0; i < list->count(); ++i) {
                    EXPECT_LE(list->fontMetrics().horizontalAdvance(list->itemText(i)), TextRoom(*list))
                        << list->objectName().toStdString() << " " << list->itemText(i).toStdString();
                }
            }
            for (QPushButton* button : h.form->findChildren<QPushButton*>()) {
                if (!button->isVisible()) continue;
                EXPECT_LE(button->fontMetrics().horizontalAdvance(Shown(button->text())), TextRoom(*button))
                    << button->objectName().toStdString();
                EXPECT_LE(button->fontMetrics().height(), button->height()) << button->objectName().toStdString();
            }
        }
    }

    FormHarness h;
};

TEST_F(SettingsFormLayoutTest, NoCaptionBoxListOrButtonTextIsCut) { ExpectEveryTextWhole(); }

TEST_F(SettingsFormLayoutTest, EveryTreeNodeIsShownWhole) {
    QTreeWidget* tree = h.Tree();
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
    // The view's own measure of its widest node, indentation included.
    EXPECT_LE(static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0), tree->viewport()->width());
    for (const char* text : {"Connection Settings", "Import Mappings", "Name Fields", "Address Fields", "Additional Fields"}) {
        QTreeWidgetItem* node = h.Node(text);
        ASSERT_NE(node, nullptr);
        const QRect shown = tree->visualItemRect(node);
        // When a node has an icon, its width is added before the text.
        const int picture = node->icon(0).isNull() ? 0 : tree->iconSize().width();
        EXPECT_LE(shown.left() + picture + QFontMetrics(node->font(0)).horizontalAdvance(text), tree->viewport()->width())
            << text;
    }
}

TEST_F(SettingsFormLayoutTest, TheWindowSaveAndCloseLieOnTheScreen) {
    // The available geometry leaves out the areas the desktop reserves, so the window must fit in
    // what is actually usable.
    const QRect screen = h.form->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(h.form->frameGeometry())) << "window " << h.form->frameGeometry().width() << "x"
                                                          << h.form->frameGeometry().height();
    for (const char* name : {"cmdSave", "cmdCancel"}) {
        QPushButton* button = h.Get<QPushButton>(name);
        // Each button's top-left corner is mapped to screen coordinates so its rectangle can be
        // compared with the screen.
        EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()))) << name;
    }
}

TEST_F(SettingsFormLayoutTest, TheFrameIsFixedAndThePagesScrollRatherThanShrink) {
    // Equal minimum and maximum sizes mean the frame cannot be resized.
    EXPECT_EQ(h.form->minimumSize(), h.form->size());
    EXPECT_EQ(h.form->maximumSize(), h.form->size());
    auto* area = h.Get<QScrollArea>("scrPages");
    QWidget* pages = area->widget();
    for (const char* page : kPages) {
        h.form->SelectPage(page);
        QApplication::processEvents();
        // Every page keeps its natural size; what the area cannot show, it scrolls to.
        EXPECT_GE(pages->width(), pages->sizeHint().width()) << page;
        EXPECT_GE(pages->height(), pages->sizeHint().height()) << page;
        // The scroll range must equal the overflow, or 0 when the page fits. For example, a 900 px
        // page in a 600 px viewport gives a maximum of 300.
        EXPECT_EQ(area->verticalScrollBar()->maximum(), std::max(0, pages->height() - area->viewport()->height()));
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), std::max(0, pages->width() - area->viewport()->width()));
    }
}

}  // namespace
}  // namespace corv::test
