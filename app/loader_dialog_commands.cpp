// The operator's commands: Browse, Connect/Close and Download, and the chip choice.

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>

#include "app/dialog_template.h"
#include "app/loader_dialog.h"
#include "app/operator_messages.h"
#include "app/operator_prompts.h"
#include "image/chip_model_table.h"

namespace tessaline::app {

void LoaderDialog::StoreChipChoice() {
  // A model chosen in the list is kept when the members are written back to the controls.
  m_nChipIndex = ControlAs<QComboBox>(kIdChipModel)->currentIndex();
}

void LoaderDialog::SelectTypedModel() {
  auto* chips = ControlAs<QComboBox>(kIdChipModel);
  const QString typed = chips->currentText().trimmed();
  if (chips->currentIndex() >= 0 && chips->itemText(chips->currentIndex()) == typed) return;
  const auto index = image::ChipModelTable::IndexOf(typed.toStdString());
  if (index) {
    chips->setCurrentIndex(*index);
    chips->setEditText(chips->itemText(*index));
  } else {
    // Text that names no model selects none, so that a download cannot go out for a model other
    // than the one the field shows. The text stays for the operator to correct.
    const QString text = chips->currentText();
    chips->setCurrentIndex(-1);
    chips->setEditText(text);
  }
}

void LoaderDialog::OnBrowse() {
  const std::optional<QString> chosen = m_prompts.OpenFile(this);
  if (!chosen) return;

  StoreChipChoice();
  m_strHexPath = *chosen;
  const image::ImageSetResult& result = m_imageSet.Load(QFileInfo(*chosen).filesystemFilePath());
  if (const image::HexError* error = result.error()) {
    ShowMessage(kMsgHexFileFaulty + QLatin1Char('\n') + DescribeHexError(*error));
  } else {
    m_nImageLength = static_cast<std::int32_t>(result.length);
    m_nImageChecksum = result.checksum;
  }
  ExchangeData(ExchangeDirection::TowardControls);
}

void LoaderDialog::OnConnectClose() {
  // Runs with the protocol library (connect and close commands).
}

void LoaderDialog::OnDownload() {
  // Runs with the protocol library (the download).
}

}  // namespace tessaline::app
