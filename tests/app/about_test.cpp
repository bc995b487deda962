#include "app/uAbout.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/qt_dialogs.h"
#include "app/scripted_dialogs.h"
#include "engine/key_operations.h"

namespace orbal::app {
namespace {

const MakerDetails kMaker{"Fabricant", "1 rue de l'Exemple", "00000 Ville", "file:///doc/orbal/README.md",
                          "Titre descriptif"};

TEST(AboutBox, ShowsTheVersionNumbersOrNcWithoutThem) {
  const struct {
    std::optional<VersionNumbers> numbers;
    const char* version;
    const char* revision;
    const char* build;
  } cases[] = {
      {VersionNumbers{3, 0, 3, 7}, "Version : 3.0", "Révision : 3", "Construction : 7"},
      {std::nullopt, "Version : <nc>", "Révision : <nc>", "Construction : <nc>"},
  };
  for (const auto& c : cases) {
    ScriptedDialogs dialogs;
    TAboutBox box(dialogs, nullptr, c.numbers, kMaker);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("A propos de ORBAL"));
    EXPECT_EQ(box.lblVersion->text(), QString::fromUtf8(c.version));
    EXPECT_EQ(box.lblRevision->text(), QString::fromUtf8(c.revision));
    EXPECT_EQ(box.lblConstruct->text(), QString::fromUtf8(c.build));
    EXPECT_EQ(box.lblInternet->text(), kMaker.webAddress);
    EXPECT_EQ(box.Description->text(), kMaker.description);
  }
}

TEST(AboutBox, ShowsTheCheckValueOfTheLoadedKey) {
  ScriptedDialogs dialogs;
  WipeKey();
  {
    const TAboutBox box(dialogs, nullptr, std::nullopt, kMaker);
    EXPECT_EQ(box.lblKeyCheck->text(), QStringLiteral("Valeur de contrôle de la clé : <nc>"));
  }
  ASSERT_EQ(LoadKey(), 0);
  {
    // The demo key's value, from tests/engine/key_check_value_reference.py.
    const TAboutBox box(dialogs, nullptr, std::nullopt, kMaker);
    EXPECT_EQ(box.lblKeyCheck->text(), QStringLiteral("Valeur de contrôle de la clé : 7PDYRYZZS6W3XG15C"));
  }
  WipeKey();
}

TEST(AboutBox, TheLinkIsHotUnderThePointerAndOpensTheAddress) {
  ScriptedDialogs dialogs;
  TAboutBox box(dialogs, nullptr, VersionNumbers{1, 0, 0, 1}, kMaker);
  box.show();
  auto move = [](QWidget* w) {
    QMouseEvent event(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  };
  move(box.lblInternet);
  EXPECT_TRUE(box.lblInternet->Hot());
  EXPECT_TRUE(box.lblInternet->font().underline());
  EXPECT_EQ(box.lblInternet->cursor().shape(), Qt::PointingHandCursor);
  move(box.Panel1);
  EXPECT_FALSE(box.lblInternet->Hot());
  EXPECT_FALSE(box.lblInternet->font().underline());
  EXPECT_EQ(box.lblInternet->cursor().shape(), Qt::ArrowCursor);

  move(box.lblInternet);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), box.lblInternet->mapToGlobal(QPointF(2, 2)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box.lblInternet, &press);
  EXPECT_FALSE(box.lblInternet->Hot());
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].what, ScriptedDialogs::Shown::What::OpenWithDesktop);
  EXPECT_EQ(dialogs.shown()[0].text, kMaker.webAddress);

  box.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
  EXPECT_EQ(box.result(), QDialog::Accepted);
  EXPECT_FALSE(box.isVisible());
}

// A site's long title and address wrap or shorten inside one fixed size;
// each opening is centred on the main window, wherever it was moved.
TEST(AboutBox, KeepsOneSizeWhateverTheSitesTextsAndOpensCentredOnTheWindow) {
  ScriptedDialogs dialogs;
  QWidget window;
  window.setGeometry(40, 60, 800, 600);
  window.show();
  const QString longAddress = QStringLiteral("https://exemple.fr/") + QString(300, QLatin1Char('x'));
  MakerDetails longMaker = kMaker;
  longMaker.webAddress = longAddress;
  longMaker.description = QStringLiteral("Un titre descriptif très long ").repeated(12);
  longMaker.address1 = QStringLiteral("Bâtiment A, ").repeated(20);
  TAboutBox plain(dialogs, &window, VersionNumbers{1, 0, 0, 1}, kMaker);
  TAboutBox large(dialogs, &window, VersionNumbers{1, 0, 0, 1}, longMaker);
  EXPECT_EQ(large.width(), plain.width());
  EXPECT_EQ(large.minimumSize(), large.maximumSize()) << "the person cannot resize it";
  EXPECT_EQ(large.lblInternet->toolTip(), longAddress);
  EXPECT_NE(large.lblInternet->text(), longAddress);

  for (const QPoint at : {QPoint(40, 60), QPoint(300, 10)}) {
    window.move(at);
    large.show();
    const QPoint offset = large.frameGeometry().center() - window.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 1) << at.x();
    // Every text is whole inside the box.
    for (const QLabel* label : large.findChildren<QLabel*>()) {
      const QRect inBox(label->mapTo(&large, QPoint(0, 0)), label->size());
      EXPECT_TRUE(large.rect().contains(inBox)) << label->text().left(30).toStdString();
      if (label->wordWrap())
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().left(30).toStdString();
      else
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().left(30).toStdString();
    }
    large.hide();
  }
}

// Before the main window is on screen (the key prompt, the fatal key
// boxes) a box has no owner to sit on: it sits in the middle of the screen,
// at the size its text gave it. The offscreen platform sizes the box before
// placing it, so only a run on a real display (QT_QPA_PLATFORM=xcb) shows a
// box centred at the size it had before its text was laid out.
TEST(QtDialogsBox, WithoutAnOwnerIsCentredOnTheScreen) {
  for (const QString& text : {QStringLiteral("Court."), QStringLiteral("Veuillez introduire la disquette IMAGE DORE.\n"
                                                                       "Cliquez sur [OK] lorsque vous êtes prêt(e)")}) {
    SCOPED_TRACE(text.toStdString());
    QtDialogs dialogs;
    QRect shownAt;
    QRect screen;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_NE(box, nullptr);
      shownAt = box->frameGeometry();
      screen = box->screen()->availableGeometry();
      box->findChild<QPushButton*>()->click();
    });
    dialogs.Message(BoxKind::Information, text, Buttons::Ok);
    ASSERT_FALSE(shownAt.isEmpty());
    EXPECT_LE((shownAt.center() - screen.center()).manhattanLength(), 2)
        << shownAt.x() << "," << shownAt.y() << " " << shownAt.width() << "x" << shownAt.height();
  }
}

TEST(QtNameFilters, GivesEachEntryItsPatterns) {
  EXPECT_EQ(QtNameFilters(QStringLiteral("Fichiers Log (*.log)|*.log|Fichiers Texte (*.txt)|*.txt|Tous (*.*)|*.*")),
            (QStringList{"Fichiers Log (*.log)", "Fichiers Texte (*.txt)", "Tous (*.*)"}));
  EXPECT_EQ(QtNameFilters(QStringLiteral("Textes|*.txt;*.lst")), QStringList{"Textes (*.txt *.lst)"});
  EXPECT_EQ(QtNameFilters(QString()), QStringList{});
}

// A step that says "busy" twice must not leave the hourglass on after its
// one "not busy": Qt's override cursors stack.
TEST(QtDialogs, TheHourglassComesOnceAndGoesWithTheFirstNotBusy) {
  QtDialogs dialogs;
  dialogs.SetBusy(true);
  dialogs.SetBusy(true);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  dialogs.SetBusy(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  dialogs.SetBusy(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace orbal::app
