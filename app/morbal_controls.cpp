/*
 * Builds the main window's widgets by hand and keeps them in the window's public members.
 * BuildControls makes the toolbar and menus first, then a body holding the left step panel and the
 * hidden log list bound to the window's LogModel, then a status bar of two labels. BuildLeftPanel
 * creates the title, the last-run label and the two group boxes of steps 1 to 5. ArrangeLeftPanel
 * sizes that panel from the boxes' natural geometry, so it must run after BuildControls and before
 * the window is first shown. No signal is connected in this file.
 */
#include "app/morbal.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

// The controls of the main window, built by hand as the form laid them out;
// the handlers they are wired to live in morbal.cpp.
namespace orbal::app {

namespace {

// With an empty hint, neither tip is set, so Qt's tooltip falls back to the action's text and no
// status tip reaches the status bar.
QAction* MakeAction(QObject* parent, const QString& text, const QString& hint = {}) {
  auto* action = new QAction(text, parent);
  if (!hint.isEmpty()) {
    action->setToolTip(hint);
    action->setStatusTip(hint);
  }
  return action;
}

}  // namespace

// The left panel is added to the body before the log list, so it sits on the left; the list's
// stretch factor of 1 gives it all the width the fixed-width panel leaves.
void TfrmORBAL::BuildControls() {
  BuildToolbarAndMenus();
  auto* body = new QWidget(this);
  auto* bodyLayout = new QHBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->addWidget(BuildLeftPanel());
  lbRapport = new QListView(body);
  lbRapport->setObjectName(QStringLiteral("lbRapport"));
  // The view reads rows straight from log_, so a line added to the model appears without any copy
  // into the widget.
  lbRapport->setModel(&log_);
  lbRapport->setUniformItemSizes(true);
  lbRapport->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The Monospace style hint lets Qt pick another fixed-pitch font when Courier New is missing, so
  // the characters of log lines still line up.
  QFont courier(QStringLiteral("Courier New"));
  courier.setStyleHint(QFont::Monospace);
  courier.setPixelSize(12);
  lbRapport->setFont(courier);
  lbRapport->setStyleSheet(QStringLiteral("QListView { background: white; }"));
  // The list starts hidden, matching tbRapport and mnuRapport, which are checkable and start
  // unchecked.
  lbRapport->setVisible(false);
  bodyLayout->addWidget(lbRapport, 1);
  setCentralWidget(body);
  stbPanel1 = new QLabel(this);
  stbPanel2 = new QLabel(this);
  // stbPanel2 takes the remaining width through its stretch of 1; stbPanel1 gets its fixed width
  // later from ArrangeLeftPanel.
  stbPanel2->setMinimumWidth(180);
  statusBar()->addWidget(stbPanel1);
  statusBar()->addWidget(stbPanel2, 1);
  // The grip's room goes to the second panel, where the toolbar's hints show
  // while the first keeps the server's mode: at the smallest window the
  // longest hint needs it. The window's frame still resizes it.
  statusBar()->setSizeGripEnabled(false);
  // The minimum and the initial size are equal, so the window opens at its smallest size.
  setMinimumSize(535, 510);
  resize(535, 510);
}

void TfrmORBAL::BuildToolbarAndMenus() {
  QStyle* s = style();
  tbtnArreter = MakeAction(this, QStringLiteral("Fermer"), QStringLiteral("Quitter le programme"));
  tbtnArreter->setIcon(s->standardIcon(QStyle::SP_DialogCloseButton));
  tbVeille = MakeAction(this, QStringLiteral("Veille"), QStringLiteral("Exécuter en arrière plan"));
  tbVeille->setIcon(QIcon(IconResource(QStringLiteral("VEILLE"))));
  tbtnEORBAL = MakeAction(this, QStringLiteral("e-ORBAL"), QStringLiteral("Activer/désactiver le mode serveur"));
  // The e-ORBAL action is checkable and starts unchecked with the OFFORBAL icon.
  tbtnEORBAL->setIcon(QIcon(IconResource(QStringLiteral("OFFORBAL"))));
  tbtnEORBAL->setCheckable(true);
  tbtnConfig =
      MakeAction(this, QStringLiteral("Configurer"), QStringLiteral("Modifier les paramètres de fonctionnement"));
  tbtnConfig->setIcon(s->standardIcon(QStyle::SP_FileDialogDetailedView));
  tbRapport = MakeAction(this, QStringLiteral("Log"), QStringLiteral("Afficher le rapport"));
  tbRapport->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
  tbRapport->setCheckable(true);
  btnImprimer = MakeAction(this, QStringLiteral("Imprimer"), QStringLiteral("Imprimer le rapport"));
  btnImprimer->setIcon(QIcon(IconResource(QStringLiteral("PRINT"))));

  // The bar cannot be moved and shows text under 32-pixel icons, in the order Fermer, Veille,
  // e-ORBAL | Configurer | Log, Imprimer.
  QToolBar* bar = addToolBar(QStringLiteral("Outils"));
  bar->setObjectName(QStringLiteral("ToolBar1"));
  bar->setMovable(false);
  bar->setIconSize(QSize(32, 32));
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->addAction(tbtnArreter);
  bar->addAction(tbVeille);
  bar->addAction(tbtnEORBAL);
  bar->addSeparator();
  bar->addAction(tbtnConfig);
  bar->addSeparator();
  bar->addAction(tbRapport);
  bar->addAction(btnImprimer);

  // Menu actions carry no hints, so only the toolbar buttons put text in the status bar.
  QMenu* fichier = menuBar()->addMenu(QStringLiteral("&Fichier"));
  smnuEffacer = fichier->addAction(QStringLiteral("Effacer la fenêtre de Log"));
  smnuSauver = fichier->addAction(QStringLiteral("Sauvegarder le Log"));
  smnuSauver->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  smnuImp = fichier->addAction(QStringLiteral("Imprimer le Log"));
  smnuImp->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
  fichier->addSeparator();
  smnuVeille = fichier->addAction(QStringLiteral("Exécuter en arrière plan"));
  fichier->addSeparator();
  smnuFermer = fichier->addAction(QStringLiteral("Fermer"));
  QMenu* voir = menuBar()->addMenu(QStringLiteral("&Voir"));
  mnuRapport = voir->addAction(QStringLiteral("Fenêtre de Log"));
  mnuRapport->setCheckable(true);
  smnuBEtat = voir->addAction(QStringLiteral("&Barre d'état"));
  smnuBEtat->setCheckable(true);
  // Barre d'état starts checked because the status bar is visible from the start.
  smnuBEtat->setChecked(true);
  QMenu* outils = menuBar()->addMenu(QStringLiteral("O&utils"));
  smnuConfig = outils->addAction(QStringLiteral("Paramètres e-ORBAL"));
  QMenu* aide = menuBar()->addMenu(QStringLiteral("&Aide"));
  smnuSiteUne = aide->addAction(QStringLiteral("Site Internet VEKA"));
  aide->addSeparator();
  smnuApropos = aide->addAction(QStringLiteral("A propos ..."));
}

QWidget* TfrmORBAL::BuildLeftPanel() {
  pnlGauche = new QWidget(this);
  pnlGauche->setObjectName(QStringLiteral("pnlGauche"));
  auto* layout = new QVBoxLayout(pnlGauche);
  layout->setContentsMargins(8, 8, 8, 8);
  lblTitre = new QLabel(QStringLiteral("Traitement local"), pnlGauche);
  QFont title = lblTitre->font();
  title.setBold(true);
  title.setPointSizeF(title.pointSizeF() * 1.3);
  lblTitre->setFont(title);
  lblTitre->setAlignment(Qt::AlignCenter);
  layout->addWidget(lblTitre);
  layout->addWidget(new QLabel(QStringLiteral("Date du dernier traitement:"), pnlGauche));
  // Word wrap lets a long last-run text stay within the fixed width that ArrangeLeftPanel gives
  // this label.
  lblDateTt = new QLabel(LastRunLabel({}), pnlGauche);
  lblDateTt->setObjectName(QStringLiteral("lblDateTt"));
  lblDateTt->setWordWrap(true);
  layout->addWidget(lblDateTt);

  // Each step takes two grid rows: the caption across both columns on `row`, and its control
  // left-aligned on `row + 1`. For example, step(mandatory, 2, …) puts the caption on row 2 and
  // the Générer button on row 3, which is why the steps use rows 0, 2 and 4.
  auto step = [](QGridLayout* grid, int row, const QString& text, QWidget* control) {
    grid->addWidget(new QLabel(text), row, 0, 1, 2);
    grid->addWidget(control, row + 1, 0, 1, 2, Qt::AlignLeft);
  };
  gbObligatoires = new QGroupBox(QStringLiteral("ETAPES OBLIGATOIRES : "), pnlGauche);
  auto* mandatory = new QGridLayout(gbObligatoires);
  // Step 1 is laid out by hand because its second row holds two widgets: the path field in column
  // 0 and the 28-pixel "..." button in column 1.
  mandatory->addWidget(new QLabel(QStringLiteral("Etape 1 : choisir le fichier VID-HOSP")), 0, 0, 1, 2);
  edtVIDHOSP = new QLineEdit(gbObligatoires);
  edtVIDHOSP->setObjectName(QStringLiteral("edtVIDHOSP"));
  // Read-only: the path can only be set through btnChoixVIDHOSP.
  edtVIDHOSP->setReadOnly(true);
  btnChoixVIDHOSP = new QPushButton(QStringLiteral("..."), gbObligatoires);
  btnChoixVIDHOSP->setToolTip(QStringLiteral("Choix du fichier VID-HOSP"));
  btnChoixVIDHOSP->setFixedWidth(28);
  mandatory->addWidget(edtVIDHOSP, 1, 0);
  mandatory->addWidget(btnChoixVIDHOSP, 1, 1);
  btngenANOHOSP = new QPushButton(QStringLiteral("Générer"), gbObligatoires);
  btngenANOHOSP->setToolTip(QStringLiteral("Création du fichier ANO-HOSP"));
  step(mandatory, 2, QStringLiteral("Etape 2 : générer ANO-HOSP"), btngenANOHOSP);
  btnExpANOHOSP = new QPushButton(QStringLiteral("Exporter"), gbObligatoires);
  btnExpANOHOSP->setToolTip(QStringLiteral("Sauvegarde du résultat"));
  step(mandatory, 4, QStringLiteral("Etape 3 : exporter le résultat"), btnExpANOHOSP);
  layout->addWidget(gbObligatoires);

  gbFacultatives = new QGroupBox(QStringLiteral("ETAPES FACULTATIVES : "), pnlGauche);
  auto* optional = new QGridLayout(gbFacultatives);
  btnVisuRapANOHOSP = new QPushButton(QStringLiteral("Visualiser"), gbFacultatives);
  btnVisuRapANOHOSP->setToolTip(QStringLiteral("Consulter le rapport"));
  step(optional, 0, QStringLiteral("Etape 4 : visualiser le rapport"), btnVisuRapANOHOSP);
  btnImpRapANOHOSP = new QPushButton(QStringLiteral("Imprimer"), gbFacultatives);
  btnImpRapANOHOSP->setToolTip(QStringLiteral("Impression du rapport"));
  step(optional, 2, QStringLiteral("Etape 5 : imprimer le rapport"), btnImpRapANOHOSP);
  layout->addWidget(gbFacultatives);
  layout->addStretch(1);
  // Return and Enter press the focused button, as in the desktop's dialogs.
  for (QPushButton* button : {btnChoixVIDHOSP, btngenANOHOSP, btnExpANOHOSP, btnVisuRapANOHOSP, btnImpRapANOHOSP})
    button->setAutoDefault(true);

  return pnlGauche;
}

// The title and the last-run label line up with the optional steps' box;
// the panel is that box and its margins wide, fixed, and no shorter than
// the box's bottom and a margin; the first status panel is as wide.
void TfrmORBAL::ArrangeLeftPanel() {
  // Only the left margin is read and then doubled, which assumes equal side margins (8 on each
  // side, from BuildLeftPanel). For example, with box hints 200 and 220 wide: width = 220 + 16 =
  // 236. If gbFacultatives then lies at y 300 with height 120, the panel's minimum height is 300 +
  // 120 + 8 = 428, and stbPanel1 also becomes 236 wide.
  QLayout* layout = pnlGauche->layout();
  const int margin = layout->contentsMargins().left();
  const int boxWidth = std::max(gbObligatoires->sizeHint().width(), gbFacultatives->sizeHint().width());
  const int width = boxWidth + 2 * margin;
  pnlGauche->setFixedWidth(width);
  // Laid out at its natural height once, before the window is first shown,
  // so that the box's bottom is known.
  layout->setGeometry(QRect(QPoint(0, 0), QSize(width, layout->sizeHint().height())));
  const QRect box = gbFacultatives->geometry();
  lblTitre->setFixedWidth(box.width());
  lblDateTt->setFixedWidth(box.width());
  pnlGauche->setMinimumHeight(box.y() + box.height() + margin);
  stbPanel1->setFixedWidth(width);
}

}  // namespace orbal::app
