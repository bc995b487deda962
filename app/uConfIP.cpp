/*
 * Edits the server's port and the list of machines allowed to connect. Every opening, but not a
 * desktop restore, centres the dialog and reloads both from the parameter file through
 * ReadEditableServerSettings. Each list line keeps the file's own bytes in a data role beside its
 * shown text. Adding or removing a line sets ListModified. OK checks the port, saves the port and
 * the lines through SaveServerSettings, and only then offers to restart a running server.
 */
#include "app/uConfIP.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

#include <string>
#include <vector>

#include "app/address_entry.h"
#include "app/address_field.h"
#include "app/dialogs.h"
#include "app/screen_centre.h"
#include "app/server_control.h"
#include "base/windows1252.h"
#include "server/server_parameters.h"

namespace orbal::app {
namespace {

// The parameter file's addresses and the save errors come as Windows-1252 bytes, and Qt needs
// UTF-8, so they pass through here before being shown.
QString FromW1252(std::string_view bytes) { return QString::fromStdString(Windows1252ToUtf8(bytes)); }

// Each line keeps the file's bytes of its address, so that a hand-written
// line the dialog cannot show exactly is written back as it was.
constexpr int kAddressBytesRole = Qt::UserRole;

void AddAddressLine(QListWidget* list, const std::string& bytes) {
  // Building the item with the list as its parent adds it as the list's last line, so no separate
  // insertion is needed.
  auto* item = new QListWidgetItem(FromW1252(bytes), list);
  item->setData(kAddressBytesRole, QByteArray::fromStdString(bytes));
}

QPushButton* Button(const QString& text, QWidget* parent, const QRect& geometry) {
  auto* button = new QPushButton(text, parent);
  // Enter must not press a button behind the person's back: no default
  // button, as in the original form.
  button->setAutoDefault(false);
  button->setGeometry(geometry);
  return button;
}

}  // namespace

TfrmConfIP::TfrmConfIP(Dialogs& dialogs, ServerControl& server, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), dialogs_(dialogs), server_(server) {
  setObjectName(QStringLiteral("frmConfIP"));
  setWindowTitle(QStringLiteral("Paramètres e-ORBAL"));
  setFixedSize(314, 303);
  setModal(true);

  auto* portLabel = new QLabel(QStringLiteral("Port:"), this);
  portLabel->setGeometry(10, 18, 110, 17);
  edtPort = new QLineEdit(this);
  edtPort->setObjectName(QStringLiteral("edtPort"));
  // Five optional digits, empty positions shown as '#'.
  edtPort->setInputMask(QStringLiteral("00000;#"));
  edtPort->setGeometry(120, 14, 70, 24);
  portLabel->setBuddy(edtPort);

  auto* addressLabel = new QLabel(QStringLiteral("Nouvelle adresse:"), this);
  addressLabel->setGeometry(10, 52, 110, 17);
  mskIP = new AddressField(this);
  mskIP->setObjectName(QStringLiteral("mskIP"));
  mskIP->setGeometry(120, 48, 124, 24);
  addressLabel->setBuddy(mskIP);
  btnAddIP = Button(QStringLiteral("Ajouter"), this, QRect(248, 47, 58, 26));
  btnAddIP->setObjectName(QStringLiteral("btnAddIP"));

  grpIPAuth = new QGroupBox(QStringLiteral("Listes des machines autorisées: "), this);
  grpIPAuth->setGeometry(8, 84, 298, 172);
  lbIPAuth = new QListWidget(grpIPAuth);
  lbIPAuth->setObjectName(QStringLiteral("lbIPAuth"));
  // One line at a time, since btnOterClick removes only the first selected line.
  lbIPAuth->setSelectionMode(QAbstractItemView::SingleSelection);
  lbIPAuth->setGeometry(10, 24, 196, 138);
  btnOter = Button(QStringLiteral("Enlever"), grpIPAuth, QRect(216, 24, 72, 26));
  btnOter->setObjectName(QStringLiteral("btnOter"));
  // Nothing is selected yet, so there is nothing to remove.
  btnOter->setEnabled(false);

  btnOK = Button(QStringLiteral("OK"), this, QRect(150, 268, 75, 26));
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnAnnuler = Button(QStringLiteral("Annuler"), this, QRect(231, 268, 75, 26));
  btnAnnuler->setObjectName(QStringLiteral("btnAnnuler"));

  connect(btnAddIP, &QPushButton::clicked, this, &TfrmConfIP::btnAddIPClick);
  // itemSelectionChanged, not a click signal, so a line chosen with the keyboard also enables
  // Enlever.
  connect(lbIPAuth, &QListWidget::itemSelectionChanged, this, &TfrmConfIP::lbIPAuthClick);
  connect(btnOter, &QPushButton::clicked, this, &TfrmConfIP::btnOterClick);
  connect(btnOK, &QPushButton::clicked, this, &TfrmConfIP::btnOKClick);
  connect(btnAnnuler, &QPushButton::clicked, this, &TfrmConfIP::btnAnnulerClick);
}

void TfrmConfIP::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window restored by the desktop is shown again without being opened:
  // only an opening reloads the file.
  if (event->spontaneous()) return;
  CentreOnScreen(*this);
  FormShow();
}

void TfrmConfIP::FormShow() {
  // Reset before reading, so a change made at an earlier opening that was then cancelled does not
  // count.
  ListModified = false;
  LoadSettings();
}

void TfrmConfIP::LoadSettings() {
  const EditableServerSettings settings = ReadEditableServerSettings();
  lbIPAuth->clear();
  for (const std::string& address : settings.authorisedAddresses) AddAddressLine(lbIPAuth, address);
  // The list lost its selection with its lines.
  btnOter->setEnabled(false);
  // setText clears the user-modified mark.
  edtPort->setText(QString::fromStdString(PortFieldText(settings.storedPort, settings.port)));
}

void TfrmConfIP::btnAddIPClick() {
  // AddressRefusal gives a message for a refused address and nothing for an accepted one. The
  // check runs on the normalised form, which is also what the list stores.
  const std::string address = NormaliseAddress(mskIP->displayText().toStdString());
  if (const auto refusal = AddressRefusal(address)) {
    dialogs_.ShowError(QString::fromStdString(*refusal));
    mskIP->setFocus();
    return;
  }
  AddAddressLine(lbIPAuth, address);
  ListModified = true;
  mskIP->clear();
  // The next address is typed at once, as after a refusal.
  mskIP->setFocus();
}

void TfrmConfIP::lbIPAuthClick() { btnOter->setEnabled(!lbIPAuth->selectedItems().isEmpty()); }

void TfrmConfIP::btnOterClick() {
  const QList<QListWidgetItem*> selected = lbIPAuth->selectedItems();
  if (!selected.isEmpty()) {
    // takeItem hands the line back without deleting it, hence the delete.
    delete lbIPAuth->takeItem(lbIPAuth->row(selected.front()));
    ListModified = true;
  }
  // No line stays selected after a removal, so the button waits for the
  // next selection.
  lbIPAuth->setCurrentItem(nullptr);
  lbIPAuth->clearSelection();
  btnOter->setEnabled(false);
}

void TfrmConfIP::btnOKClick() {
  if (ApplySettings()) QDialog::done(QDialog::Accepted);
}

// QDialog::done rather than reject(), which this dialog turns into a no-op, so the button still
// closes it with nothing saved.
void TfrmConfIP::btnAnnulerClick() { QDialog::done(QDialog::Rejected); }

void TfrmConfIP::reject() {}

bool TfrmConfIP::ApplySettings() {
  // The port is checked before anything is saved, so a refused port leaves the file as it was.
  if (const auto refusal = PortRefusal(edtPort->text().trimmed().toStdString())) {
    dialogs_.ShowError(QString::fromStdString(*refusal));
    edtPort->setFocus();
    return false;
  }
  std::string error;
  if (!SaveSettings(error)) {
    dialogs_.ShowError(FromW1252(error));
    return false;
  }
  // isModified is true only for an edit made by the person since LoadSettings set the text, and it
  // counts only once the save has succeeded.
  if (edtPort->isModified()) ListModified = true;
  // The question comes only when something changed and the server runs. A No still closes the
  // dialog with the settings saved.
  if (ListModified && server_.ServerActive() &&
      dialogs_.Message(BoxKind::Confirmation,
                       QStringLiteral("Vous devez redémarrer e-ORBAL pour prendre en compte les modifications. "
                                      "Redémarrer maintemant ?"),
                       Buttons::YesNo) == Answer::Yes) {
    server_.RestartServer();
  }
  return true;
}

bool TfrmConfIP::SaveSettings(std::string& error) {
  std::vector<std::string> addresses;
  addresses.reserve(static_cast<std::size_t>(lbIPAuth->count()));
  for (int i = 0; i < lbIPAuth->count(); ++i)
    addresses.push_back(lbIPAuth->item(i)->data(kAddressBytesRole).toByteArray().toStdString());
  // On failure the message is left in error, which ApplySettings then shows.
  return SaveServerSettings(edtPort->text().trimmed().toStdString(), addresses, &error);
}

}  // namespace orbal::app
