// The operator's commands: Browse, Connect/Close and Download, and the chip choice.

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "app/dialog_template.h"
#include "app/loader_dialog.h"
#include "app/operator_messages.h"
#include "app/operator_prompts.h"
#include "image/chip_model_table.h"
#include "protocol/download.h"
#include "protocol/link_commands.h"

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
  if (!m_programmer) return;
  const QString openClose = m_btnConnect->text();
  const bool connecting = openClose == QStringLiteral("连接");
  link::Programmer* programmer = m_programmer.get();
  const std::chrono::milliseconds limit = m_ackTimeout;

  RunCommand([this, programmer, connecting, limit](std::stop_token) -> std::function<void()> {
    const protocol::CommandResult result =
        connecting ? protocol::Connect(*programmer, limit) : protocol::Close(*programmer, limit);
    return [this, result, connecting] {
      if (result.failure == Failure::DeviceGone) {
        RunRemovalSequence();
        return;
      }
      if (result.failure == Failure::Cancelled) return;
      if (!result.ok()) {
        // No answer: the link counts as closed, and the operator connects again.
        SetLinkClosed();
        ShowMessage(NoAnswerMessage(connecting ? CommandStep::Connect : CommandStep::Close,
                                    result.ack.lastOtherStatus));
        return;
      }
      if (connecting) {
        m_btnConnect->setText(QStringLiteral("关闭"));
        EnableControl(kIdBrowse, true);
        EnableControl(kIdDownload, true);
      } else {
        StoreChipChoice();
        SetLinkClosed();
        ExchangeData(ExchangeDirection::TowardControls);
      }
    };
  });
}

void LoaderDialog::SetLinkClosed() {
  m_btnConnect->setText(QStringLiteral("连接"));
  EnableControl(kIdBrowse, true);
  EnableControl(kIdDownload, false);
}

void LoaderDialog::OnDownload() {
  // Whether the exchange succeeds or not, the checks below use what the members hold.
  ExchangeData(ExchangeDirection::FromControls);
  if (m_strHexPath.isEmpty()) {
    ShowMessage(kMsgChooseHexFile);
    return;
  }
  if (m_nChipIndex == -1) {
    ShowMessage(kMsgChooseChip);
    return;
  }
  if (m_imageSet.lastLoadFailed()) {
    ShowMessage(kMsgImageNotLoaded);
    return;
  }
  if (!m_programmer) return;
  m_auxReports.clear();

  link::Programmer* programmer = m_programmer.get();
  const int chipIndex = m_nChipIndex;
  const std::chrono::milliseconds limit = m_ackTimeout;
  RunCommand([this, programmer, chipIndex, limit](std::stop_token stop) -> std::function<void()> {
    protocol::DownloadOptions options;
    options.ackLimit = limit;
    options.cancel = stop;
    options.onProgress = [this](const protocol::DownloadProgress& progress) {
      const int position = progress.position;
      PostToWindow([this, position] { ShowDownloadProgress(position); });
    };
    const protocol::DownloadResult result =
        protocol::Download(*programmer, m_imageSet, chipIndex, options);
    return [this, result] { FinishDownload(result); };
  });
}

void LoaderDialog::ShowDownloadProgress(int position) {
  if (position == 0) m_progress->setRange(1, 100);
  // Position 0 lies below the range: the bar shows empty, as at its lower bound.
  m_progress->setValue(std::clamp(position, m_progress->minimum(), m_progress->maximum()));
  // The members follow the controls after each block; nobody is asked anything meanwhile.
  ExchangeData(ExchangeDirection::FromControls, ExchangeReport::Quiet);
}

void LoaderDialog::FinishDownload(const protocol::DownloadResult& result) {
  switch (result.failure) {
    case Failure::None:
      ShowMessage(kMsgDownloadComplete);
      return;
    case Failure::DeviceGone:
      RunRemovalSequence();
      return;
    case Failure::Cancelled:
      return;
    case Failure::Timeout: {
      // The programmer stopped answering part-way; a block is never sent twice, so the operator
      // connects again and starts over.
      SetLinkClosed();
      const protocol::StepFailure& at = *result.failedAt;
      ShowMessage(NoAnswerMessage(at, at.lastOtherStatus));
      return;
    }
    default:
      break;
  }
  switch (result.refusal) {
    case protocol::Refusal::NoFile:
      ShowMessage(kMsgChooseHexFile);
      break;
    case protocol::Refusal::NoModel:
    case protocol::Refusal::UnknownModel:
      ShowMessage(kMsgChooseChip);
      break;
    default:
      ShowMessage(kMsgImageNotLoaded);
      break;
  }
}

}  // namespace tessaline::app
