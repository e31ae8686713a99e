// The Windows backend on a machine without a programmer (as under wine in CI): it enumerates
// cleanly, refuses what is not there, and its hotplug watcher starts and stops at once; and its
// connection's reads, over a pipe in the device's place.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <future>
#include <string>

#include "link/discovery.h"
#include "link/hid_backend.h"
#include "link/win32_hid.h"
#include "tests/programmer_fixture.h"

namespace tessaline::link {
namespace {

using namespace std::chrono_literals;

TEST(Win32Backend, WithoutAProgrammerNothingIsListedAndNothingOpens) {
  auto backend = MakeSystemBackend();
  // Other HID devices may be present; none of them is listed as a programmer.
  EXPECT_TRUE(backend->enumerate().empty());
  EXPECT_EQ(ConnectDevice(*backend).status, ConnectStatus::NoProgrammer);

  HidStatus status = HidStatus::Ok;
  EXPECT_EQ(backend->open("\\\\?\\hid#vid_10c4&pid_8468#0&0&0&0#{4d1e55b2-f16f-11cf-88cb-"
                          "001111000030}",
                          status),
            nullptr);
  EXPECT_EQ(status, HidStatus::NotFound);
}

TEST(Win32Backend, WatcherStartsQuietAndStopsAtOnce) {
  auto backend = MakeSystemBackend();
  const auto started = std::chrono::steady_clock::now();
  auto watcher = backend->watch();
  ASSERT_NE(watcher, nullptr);
  EXPECT_FALSE(testing::EventsPending(*watcher, 50ms));
  EXPECT_TRUE(watcher->takeEvents().empty());
  watcher.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// The open the backend takes a programmer with, on an ordinary file standing in for the device
// (wine has no HID devices): nobody else may open it for reading or writing while it is held,
// and a second open says the device is in use.
TEST(Win32Backend, TheOpenHoldsTheDeviceForOneSessionAlone) {
  wchar_t folder[MAX_PATH];
  wchar_t file[MAX_PATH];
  ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0u);
  ASSERT_NE(::GetTempFileNameW(folder, L"tsl", 0, file), 0u);
  const std::wstring path = file;

  HidStatus status = HidStatus::IoError;
  const HANDLE held = OpenExclusive(path, status);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(status, HidStatus::Ok);

  HidStatus second = HidStatus::Ok;
  EXPECT_EQ(OpenExclusive(path, second), INVALID_HANDLE_VALUE);
  EXPECT_EQ(second, HidStatus::InUse);
  // Nor may any other program open it to read or write, however it shares.
  const HANDLE shared =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(shared, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  ::CloseHandle(held);
  const HANDLE again = OpenExclusive(path, status);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_EQ(status, HidStatus::Ok);
  ::CloseHandle(again);
  ::DeleteFileW(path.c_str());

  EXPECT_EQ(OpenExclusive(path, status), INVALID_HANDLE_VALUE);
  EXPECT_EQ(status, HidStatus::NotFound);
}

// The hold by name that keeps our processes to one session a programmer where the driver lets a
// second open through (wine's HID class driver does): one holder per path in either spelling,
// others free, and free again once let go.
TEST(Win32Backend, OneHolderByNamePerPath) {
  const std::wstring path = L"\\\\?\\hid#vid_10c4&pid_8468#7&1a2b&0&0000#{4d1e55b2-f16f}";
  HidStatus status = HidStatus::IoError;
  const HANDLE held = HoldByName(path, status);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(status, HidStatus::Ok);

  HidStatus second = HidStatus::Ok;
  EXPECT_EQ(HoldByName(L"\\\\?\\HID#VID_10C4&PID_8468#7&1A2B&0&0000#{4D1E55B2-F16F}", second),
            nullptr);
  EXPECT_EQ(second, HidStatus::InUse);
  const HANDLE other =
      HoldByName(L"\\\\?\\hid#vid_10c4&pid_8468#7&1a2b&0&0001#{4d1e55b2-f16f}", status);
  EXPECT_NE(other, nullptr);
  ::CloseHandle(other);

  ::CloseHandle(held);
  const HANDLE again = HoldByName(path, status);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(status, HidStatus::Ok);
  ::CloseHandle(again);
}

// The connection's reads over a message pipe standing in for the device (one message, one
// report): a read that would wait ten minutes is woken by interruptRead, its overlapped read is
// cancelled and done with (the next message stays in the pipe, untaken), no read waits any more,
// and writes go on.
TEST(Win32Backend, AnInterruptEndsAWaitingReadAndEveryLaterOne) {
  const std::wstring name =
      L"\\\\.\\pipe\\tessaline-read-wake-" + std::to_wstring(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                           4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const HANDLE client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  const auto connection = ConnectionOverHandle(name, client, 64, 61);
  ASSERT_NE(connection, nullptr);
  const auto send = [&](std::uint8_t status) {
    const std::uint8_t report[64] = {1, 1, status};
    DWORD written = 0;
    return ::WriteFile(server, report, sizeof report, &written, nullptr) && written == 64;
  };

  std::uint8_t buffer[64] = {};
  std::size_t got = 0;
  ASSERT_TRUE(send(0xAA));
  ASSERT_EQ(connection->readInterrupt(buffer, 10min, got), HidStatus::Ok);
  EXPECT_EQ(got, 64u);
  EXPECT_EQ(buffer[2], 0xAA);

  auto reader = std::async(std::launch::async, [&] {
    std::uint8_t b[64];
    std::size_t n = 0;
    return connection->readInterrupt(b, 10min, n);
  });
  EXPECT_EQ(reader.wait_for(20ms), std::future_status::timeout);
  connection->interruptRead();
  if (reader.wait_for(60s) != std::future_status::ready) {
    ::CloseHandle(server);  // a broken pipe ends the read, so that the test fails, not hangs
    FAIL() << "the read waited for its limit";
  }
  EXPECT_EQ(reader.get(), HidStatus::Timeout);

  ASSERT_TRUE(send(0x55));
  DWORD waiting = 0;
  ASSERT_TRUE(::PeekNamedPipe(client, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 64u);  // no read was left pending to take it
  got = 1;
  EXPECT_EQ(connection->readInterrupt(buffer, 10min, got), HidStatus::Timeout);
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(::PeekNamedPipe(client, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 64u);

  const std::uint8_t out[3] = {2, 1, 0x55};
  EXPECT_EQ(connection->writeInterrupt(out), HidStatus::Ok);
  std::uint8_t received[128] = {};
  DWORD bytes = 0;
  ASSERT_TRUE(::ReadFile(server, received, sizeof received, &bytes, nullptr));
  EXPECT_EQ(bytes, 61u);  // padded to the output report's length
  EXPECT_EQ(received[2], 0x55);
  ::CloseHandle(server);
}

TEST(Win32Backend, PathsAreKeptInOneSpelling) {
  EXPECT_EQ(NormalDevicePath(L"\\\\?\\HID#VID_10C4&PID_8468#7&1A2B&0&0000#{4D1E55B2-F16F}"),
            "\\\\?\\hid#vid_10c4&pid_8468#7&1a2b&0&0000#{4d1e55b2-f16f}");
  // Only ASCII letters change; anything else passes through as UTF-8.
  EXPECT_EQ(NormalDevicePath(L"A\u00C9\u56FA"), "a\u00C9\u56FA");
}

}  // namespace
}  // namespace tessaline::link
