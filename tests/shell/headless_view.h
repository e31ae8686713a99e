#pragma once
// A third view of the window shell, beside app/qt and app/win32: it draws nothing. Its windows
// are fake views (tests/presenter/fake_view.h) that a test operates while they "run", and its
// settings are kept in memory. What a view must give the shell is all here.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/loader_app.h"
#include "tests/presenter/fake_view.h"

namespace tessaline::testing {

class HeadlessWindow final : public shell::ShellWindow {
 public:
  using Operate = std::function<void(shell::WindowKind, HeadlessWindow&)>;
  HeadlessWindow(shell::WindowKind kind, Operate operate)
      : kind_(kind), operate_(std::move(operate)) {}

  presenter::View& view() override { return fake; }
  // The calls asked for later run first, as if their time had come; then the operator does
  // what the test says, and closes the window with its close box unless the window ended.
  int Run() override {
    for (auto& call : after_) call();
    after_.clear();
    fake.Pump();
    if (operate_) operate_(kind_, *this);
    if (!fake.endCode) {
      fake.PressCloseBox();
      fake.Pump();
    }
    return fake.endCode.value_or(-1);
  }
  void RunAfter(std::chrono::milliseconds /*delay*/, std::function<void()> call) override {
    after_.push_back(std::move(call));
  }
  void AddCtrlShiftKey(char key, std::function<void()> call) override {
    keys[key] = std::move(call);
  }
  std::string Placement() const override { return placement; }
  void RestorePlacement(const std::string& kept) override { placement = "restored " + kept; }

  FakeView fake;
  std::map<char, std::function<void()>> keys;
  std::string placement = "as it opened";

 private:
  shell::WindowKind kind_;
  Operate operate_;
  std::vector<std::function<void()>> after_;
};

class HeadlessToolkit final : public shell::WindowToolkit {
 public:
  presenter::Language UserLanguage() override { return userLanguage; }
  void UseLanguage(presenter::Language language) override { usedLanguage = language; }
  std::unique_ptr<shell::ShellWindow> MakeWindow(shell::WindowKind kind,
                                                 presenter::Language language) override {
    made.push_back(kind);
    languages.push_back(language);
    if (cannotMake && *cannotMake == kind) return nullptr;
    return std::make_unique<HeadlessWindow>(kind, operate);
  }

  presenter::Language userLanguage = presenter::Language::English;
  std::optional<presenter::Language> usedLanguage;
  std::optional<shell::WindowKind> cannotMake;
  HeadlessWindow::Operate operate;
  std::vector<shell::WindowKind> made;
  std::vector<presenter::Language> languages;
};

class MemorySettings final : public shell::KeptSettings {
 public:
  shell::StationSettings ReadStation() override { return kept; }
  void KeepPlacement(const std::string& placement) override { kept.placement = placement; }
  void KeepSound(bool sound) override {
    kept.sound = sound;
    ++soundWrites;
  }
  void KeepRecords(const std::string& records) override {
    kept.records = records;
    ++recordsWrites;
  }
  void KeepProduct(const std::string& product) override {
    kept.product = product;
    ++productWrites;
  }
  void KeepPin(const std::string& pin) override { kept.pin = pin; }
  void KeepTrust(const std::string& trust) override { kept.trust = trust; }

  shell::StationSettings kept;
  int soundWrites = 0;
  int recordsWrites = 0;
  int productWrites = 0;
};

}  // namespace tessaline::testing
