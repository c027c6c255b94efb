/*
 * Records where the product is installed and prepares its settings files. Registry values under
 * `kInstallRecordsKey` hold the install folder and the uninstaller path. `ReadInstallRecords`
 * loads them into `InstallRecordPaths`, which `IsOverrideDisabled` then compares against a folder.
 * `WriteInstallRecords` and `WriteInstallInfo` store the new install: the registry values, keys in
 * the INI file in the install folder, and an analytics INI under the user's data home.
 */
#include "utils/install_records.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/ini_file.h"
#include "platform/path.h"
#include "platform/registry_store.h"
#include "platform/text_encoding.h"
#include "utils/system_probes.h"

namespace Utils {

namespace {

constexpr wchar_t kInstallPathValue[] = L"InstallPath";
constexpr wchar_t kUninstallPathValue[] = L"UnInstallEp";
constexpr wchar_t kUninstallFileName[] = L"uninst.ep";
// The product reads "Set.ini", the installer writes "set.ini": one file whatever its spelling.
constexpr wchar_t kInstallInfoFileName[] = L"set.ini";
constexpr wchar_t kInstallSection[] = L"Install";
constexpr wchar_t kUninstallSection[] = L"Uninstall";
constexpr wchar_t kInitSection[] = L"Init";
constexpr wchar_t kAppStoreKey[] = L"APPStore";
constexpr wchar_t kAppNameKey[] = L"AppName";
constexpr wchar_t kAppName[] = L"BrivanoPhotoEditor";
constexpr wchar_t kDeviceIdKey[] = L"DeviceID";
constexpr wchar_t kAnalyticsIniKey[] = L"KOUsageAnalyticsIni";
constexpr wchar_t kUpdateTimeKey[] = L"UpdateTime";
constexpr wchar_t kIsOverrideKey[] = L"IsOverride";
constexpr wchar_t kIsOverrideDefault[] = L"true";
constexpr wchar_t kIsOverrideDisabled[] = L"false";
// This buffer size, counted in wide characters, is passed to the INI reader; it holds "true" or
// "false" with room to spare.
constexpr std::size_t kIsOverrideBufferUnits = 20;
constexpr wchar_t kAnalyticsVendorFolder[] = L"PeltaData";
constexpr wchar_t kAnalyticsProductFolder[] = L"BrivanoPhotoEditor";
constexpr wchar_t kAnalyticsIniName[] = L"KOUsageAnalytics.ini";
constexpr std::size_t kUtf16UnitBytes = 2;
// The formatted local time needs 19 characters for a four-digit year, so 64 bytes leaves headroom.
constexpr std::size_t kTimeTextBytes = 64;

// The UTF-16 units before the first zero unit, read the way a zero-filled buffer one unit larger
// than the data would show them (an odd last byte gets a zero high byte).
std::wstring textBeforeFirstZero(std::string bytes) {
    // An odd byte count is padded with one zero byte, so 5 bytes become 3 units whose last unit
    // has a zero high byte.
    if (bytes.size() % kUtf16UnitBytes != 0) {
        bytes += '\0';
    }
    // Only whole units are checked. For the bytes 'A',0,'B',0,0,0,'C',0 the scan stops at offset 4
    // and yields "AB", dropping a stored terminator and anything after it.
    for (std::size_t at = 0; at < bytes.size(); at += kUtf16UnitBytes) {
        if (bytes[at] == '\0' && bytes[at + 1] == '\0') {
            bytes.resize(at);
            break;
        }
    }
    return platform::wideFromUtf16le(bytes);
}

std::wstring localTimeText() {
    const platform::LocalTime now = platform::localTimeNow();
    char text[kTimeTextBytes] = {};
    // Month, day and time fields are zero-padded to two digits. The text is plain ASCII, so
    // decoding it as UTF-8 is exact.
    std::snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    return platform::wideFromUtf8(text);
}

}  // namespace

// Returns false when the value is absent; in that case `type` and `text` keep what the caller
// passed in.
bool ReadRecordValue(const std::wstring& name, std::uint32_t& type, std::wstring& text) {
    std::optional<platform::RegistryValue> value =
        platform::readRegistryValue(kInstallRecordsKey, name);
    if (!value) {
        return false;
    }
    type = value->type;
    text = textBeforeFirstZero(std::move(value->bytes));
    return true;
}

bool WriteRecordValue(const std::wstring& name, const std::wstring& text) {
    return platform::writeRegistryValue(kInstallRecordsKey, name, platform::kRegSz,
                                        platform::utf16leFromWide(text));
}

// The fields are cleared first, so a missing registry value leaves its field empty. The read
// results are ignored, and the type goes into a scratch variable that is then discarded.
void ReadInstallRecords(InstallRecordPaths& paths) {
    paths.recordedInstallPath.clear();
    paths.recordedUninstallPath.clear();
    std::uint32_t type = 0;
    ReadRecordValue(kInstallPathValue, type, paths.recordedInstallPath);
    ReadRecordValue(kUninstallPathValue, type, paths.recordedUninstallPath);
    // When only the install folder is recorded, the uninstaller is assumed to be "uninst.ep"
    // inside that folder.
    if (paths.recordedUninstallPath.empty() && !paths.recordedInstallPath.empty()) {
        paths.recordedUninstallPath =
            platform::joinPath(paths.recordedInstallPath, kUninstallFileName);
    }
}

// Writes the install folder unconditionally. It may also fill in `paths.uninstallerPath`, which is
// why `paths` is not const.
void WriteInstallRecords(InstallRecordPaths& paths) {
    WriteRecordValue(kInstallPathValue, paths.installDir);
    if (paths.uninstallerPath.empty()) {
        paths.uninstallerPath = platform::joinPath(paths.installDir, kUninstallFileName);
    }
    // The uninstaller path is recorded only for a file that already exists, so a missing
    // uninstaller leaves the earlier registry value in place.
    if (platform::fileExists(paths.uninstallerPath)) {
        WriteRecordValue(kUninstallPathValue, paths.uninstallerPath);
    }
}

// The INI writes need no locale: they write UTF-8 themselves, so the process locale (which the
// install worker's decoding depends on) is left alone.
void WriteInstallInfo(const InstallRecordPaths& paths) {
    // The INI path is looked up case-insensitively in the install folder.
    const std::wstring ini = platform::findFileNoCase(paths.installDir, kInstallInfoFileName);
    // The store key gets the running module's file name without its folder.
    platform::writeIniString(ini, kInstallSection, kAppStoreKey,
                             platform::fileNameOf(platform::modulePath()));
    platform::writeIniString(ini, kInstallSection, kAppNameKey, kAppName);
    // Each call writes a fresh GUID, replacing any earlier device id.
    platform::writeIniString(ini, kInstallSection, kDeviceIdKey, NewGuidString());

    const std::wstring folder = GetAnalyticsDataDir();
    // Without a data home, or when the folder cannot be created, the analytics steps are skipped.
    // The three install keys above are already written by then.
    if (folder.empty() || !CreateDirectoryTree(folder)) {
        return;
    }
    const std::wstring analyticsIni = platform::joinPath(folder, kAnalyticsIniName);
    // The install INI stores the path of the analytics INI, and the analytics INI then gets the
    // install time.
    platform::writeIniString(ini, kInstallSection, kAnalyticsIniKey, analyticsIni);
    platform::writeIniString(analyticsIni, kInitSection, kUpdateTimeKey, localTimeText());
}

// Depends on `ReadInstallRecords` having filled `recordedInstallPath`. Any other folder is never
// treated as disabled.
bool IsOverrideDisabled(const std::wstring& folder, const InstallRecordPaths& paths) {
    if (!platform::sameFolder(paths.recordedInstallPath, folder)) {
        return false;
    }
    const std::wstring ini = platform::findFileNoCase(folder, kInstallInfoFileName);
    // A missing key reads as "true", so only an explicit "false" disables overriding.
    return platform::readIniString(ini, kUninstallSection, kIsOverrideKey, kIsOverrideDefault,
                                   kIsOverrideBufferUnits) == kIsOverrideDisabled;
}

// Returns the data home joined with a vendor folder and then a product folder. It is empty when
// there is no data home, so callers can skip the analytics files.
std::wstring GetAnalyticsDataDir() {
    const std::wstring dataFolder = platform::dataHomeFolder();
    if (dataFolder.empty()) {
        return {};
    }
    return platform::joinPath(platform::joinPath(dataFolder, kAnalyticsVendorFolder),
                              kAnalyticsProductFolder);
}

}  // namespace Utils
