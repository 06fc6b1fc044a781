// ForwardingHostFiles: a HostFiles that passes every call on to another one,
// as it is, after BeforeEachCall. A HostFiles that adds to a few calls of
// another (write-behind on the real file system, a test's fault brought
// about at a chosen moment) derives from it and overrides only those,
// calling the base for the call itself; one that must act before every call
// overrides BeforeEachCall.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/host_files.h"

namespace trijam {

class ForwardingHostFiles : public HostFiles {
 public:
  /// `target` must outlive this object.
  explicit ForwardingHostFiles(HostFiles& target) : target_(target) {}

  int Open(const std::string& path, HostOpenMode mode, HostOpenOptions options,
           int& handle) override {
    BeforeEachCall();
    return target_.Open(path, mode, options, handle);
  }
  int OpenStandardInput(int& handle) override {
    BeforeEachCall();
    return target_.OpenStandardInput(handle);
  }
  int Read(int handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    BeforeEachCall();
    return target_.Read(handle, buffer, size, got);
  }
  int Write(int handle, const std::uint8_t* data, std::size_t size, std::size_t& written) override {
    BeforeEachCall();
    return target_.Write(handle, data, size, written);
  }
  int GiveBack(int handle, std::size_t count) override {
    BeforeEachCall();
    return target_.GiveBack(handle, count);
  }
  int Truncate(int handle) override {
    BeforeEachCall();
    return target_.Truncate(handle);
  }
  int Close(int handle) override {
    BeforeEachCall();
    return target_.Close(handle);
  }
  int Delete(const std::string& path) override {
    BeforeEachCall();
    return target_.Delete(path);
  }
  int OpenHeld(const HostFileInfo& file, int& handle) override {
    BeforeEachCall();
    return target_.OpenHeld(file, handle);
  }
  int DeleteHeld(const std::string& path, const HostFileInfo& file) override {
    BeforeEachCall();
    return target_.DeleteHeld(path, file);
  }
  int ListDirectory(const std::string& path, std::vector<HostDirectoryEntry>& entries) override {
    BeforeEachCall();
    return target_.ListDirectory(path, entries);
  }
  int WorkingDirectory(std::string& path) override {
    BeforeEachCall();
    return target_.WorkingDirectory(path);
  }
  int Identify(int handle, HostFileInfo& info) override {
    BeforeEachCall();
    return target_.Identify(handle, info);
  }
  int Inspect(const std::string& path, HostFileInfo& info) override {
    BeforeEachCall();
    return target_.Inspect(path, info);
  }
  int MakeRaw(int handle) override {
    BeforeEachCall();
    return target_.MakeRaw(handle);
  }
  int RestoreMode(int handle) override {
    BeforeEachCall();
    return target_.RestoreMode(handle);
  }

 protected:
  /// Runs before every call is passed on; nothing here.
  virtual void BeforeEachCall() {}

 private:
  HostFiles& target_;
};

}  // namespace trijam
