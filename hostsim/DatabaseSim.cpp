/*
 * Stands in for the host's settings database, holding picture mode records by input source and
 * white balance words by colour temperature and source. The member functions journal the call,
 * take the world lock and copy whole records in or out, so a caller never holds a pointer into the
 * store. Writes also go to the change log. The factory mode functions share the white balance
 * words through whiteBalanceWords().
 */
#include "hostsim/DatabaseSim.h"

#include "hostsim/ChangeLog.h"
#include "hostsim/HostSim.h"
#include "hostsim/HostState.h"
#include "hostsim/Journal.h"

namespace hostsim {
namespace {

constexpr std::uint16_t startWord = 1024;

DatabaseState startState() {
    // Each source starts with mode 0 selected, and each of its modes with the same backlight and
    // colour temperature, so a test can tell a written value from an untouched one.
    DatabaseState state{};
    for (auto& record : state.pictureModes) {
        record.u32CurrentMode = 0;
        for (auto& mode : record.astMode) {
            mode.u8Backlight = 50;
            mode.eColorTemp = 1;
        }
    }
    return state;
}

void resetDatabase() { database() = startState(); }

const ResetHook reset(resetDatabase);

// Guards the index into pictureModes: HXL_INPUT_SOURCE_NUM itself is already out of range.
bool validSource(std::int32_t source) { return source >= 0 && source < HXL_INPUT_SOURCE_NUM; }

}  // namespace

DatabaseState& database() {
    static DatabaseState state = startState();
    return state;
}

// The caller should hold the world lock even for a read, as a pair asked for the first time is
// inserted with 1024 in all six words. The reference must not be kept across a reset, which
// replaces the whole state.
HXL_PQL_COLOR_TEMPEX_DATA& whiteBalanceWords(std::int32_t colorTemp, std::int32_t source) {
    // An existing entry is left as it is; the start words go in only for a new key.
    auto [entry, inserted] = database().whiteBalance.try_emplace(
        {colorTemp, source},
        HXL_PQL_COLOR_TEMPEX_DATA{startWord, startWord, startWord, startWord, startWord, startWord});
    return entry->second;
}

Tavo_System_Database_DVB_Customer& dvbDatabase() {
    static Tavo_System_Database_DVB_Customer instance;
    return instance;
}

Tavo_System_Database& plainDatabase() {
    static Tavo_System_Database instance;
    return instance;
}

}  // namespace hostsim

using hostsim::Journal;

Tavo_System_Database::Tavo_System_Database() = default;
Tavo_System_Database::~Tavo_System_Database() = default;

namespace {

// Both public reads end here and differ only in the name they journal. Neither pointer may be
// null.
unsigned char readRecord(const char* operation, ST_PICTURE_MODE_SETTING* record,
                         HXL_INPUT_SOURCE_TYPE* source) {
    Journal::call(operation, *source);
    // A source out of range gives 0 and a blank record, so the caller never sees old contents of
    // its buffer.
    if (!hostsim::validSource(*source)) {
        *record = ST_PICTURE_MODE_SETTING{};
        return 0;
    }
    const auto lock = hostsim::lockWorld();
    *record = hostsim::database().pictureModes[*source];
    return 1;
}

}  // namespace

unsigned char Tavo_System_Database::GetPictureModeRecord(ST_PICTURE_MODE_SETTING* record,
                                                         HXL_INPUT_SOURCE_TYPE* source) {
    return readRecord("GetPictureModeRecord", record, source);
}

unsigned char Tavo_System_Database::ReadPictureModeRecord(ST_PICTURE_MODE_SETTING* record,
                                                          HXL_INPUT_SOURCE_TYPE* source) {
    return readRecord("ReadPictureModeRecord", record, source);
}

unsigned char Tavo_System_Database::WritePictureModeRecord(ST_PICTURE_MODE_SETTING* record,
                                                           HXL_INPUT_SOURCE_TYPE* source) {
    Journal::call("WritePictureModeRecord", *source);
    // A refused write is journalled but changes neither the store nor the change log.
    if (!hostsim::validSource(*source)) return 0;
    const auto lock = hostsim::lockWorld();
    hostsim::database().pictureModes[*source] = *record;
    hostsim::ChangeLog::record({hostsim::HostChange::Kind::PictureModeRecord, *source});
    return 1;
}

unsigned char Tavo_System_Database::GetColorTempExRecord(HXL_PQL_COLOR_TEMPEX_DATA* record,
                                                         Tavo_Picture::COLOR_TEMPERATURE* colorTemp,
                                                         HXL_INPUT_SOURCE_TYPE source) {
    // The source is not range-checked here, because the words live in a map and not in an array: a
    // new pair gets the start words.
    Journal::call("GetColorTempExRecord", *colorTemp, source);
    const auto lock = hostsim::lockWorld();
    *record = hostsim::whiteBalanceWords(*colorTemp, source);
    return 1;
}

Tavo_System_Database_DVB_Customer::Tavo_System_Database_DVB_Customer() = default;
Tavo_System_Database_DVB_Customer::~Tavo_System_Database_DVB_Customer() = default;

unsigned char Tavo_System_Database_DVB_Customer::CustomerDatabaseAction() {
    Journal::call("CustomerDatabaseAction");
    // The action has no effect on the stored records; the log entry is its only trace.
    hostsim::ChangeLog::record({hostsim::HostChange::Kind::DatabaseAction});
    return 1;
}
