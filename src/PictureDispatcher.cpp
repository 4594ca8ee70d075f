// The factory command dispatcher of the customer picture service: one command per
// checked frame, each answered with its short reply.
#include <cstdint>

#include "FactoryProtocol.h"
#include "PictureServices.h"
#include "Tavo_Picture_Customer.h"
#include "Tavo_UartDebug_Customer.h"
#include "WhiteBalanceWords.h"

namespace {

namespace protocol = factoryprotocol;

// Command 7 always sets the customer's picture mode on this source.
constexpr HXL_INPUT_SOURCE_TYPE customerModeSource = inputSource(23);

Tavo_UartDebug_Customer* console() { return Tavo_UartDebug_Customer::GetInstance(); }

// Turns an adjuster's result into the reply; a value other than 1 or 0 would send nothing.
void replyByResult(unsigned char result) {
    if (result == 1) {
        console()->uart_printf(protocol::ack);
    } else if (result == 0) {
        console()->uart_printf(protocol::nak);
    }
}

// Sends the white-balance words of the current source's colour temperature, followed by the
// acknowledgement. The refusals come before the first word, so a station never gets part of a list
// and then a refusal.
void reportWhiteBalance() {
    const auto host = PictureServices::fetch({.control = true, .database = true, .factoryMode = true});
    if (!host) {
        console()->uart_printf(protocol::nak);
        return;
    }
    HXL_INPUT_SOURCE_TYPE current = host->control->GetCurrentInputSource();
    ST_PICTURE_MODE_SETTING record{};
    host->database->GetPictureModeRecord(&record, &current);
    const ST_PICTURE_MODE_ITEM* mode = currentPictureMode(record);
    if (mode == nullptr) {
        console()->uart_printf(protocol::nak);
        return;
    }
    // A local set is filled here, so a read leaves the adjusters' shared working words as they
    // were.
    HXL_PQL_COLOR_TEMPEX_DATA words{};
    whitebalancewords::load(*host->factoryMode, colorTemperatureOf(*mode), words, current);
    // Stops one short of the word count, because the last word goes out after the loop in its own
    // format.
    for (unsigned i = 0; i + 1 < protocol::whiteBalanceWords; ++i)
        console()->uart_printf(protocol::wordFormat, whitebalancewords::word(words, i));
    console()->uart_printf(protocol::lastWordFormat, whitebalancewords::word(words, 5));
    console()->uart_printf(protocol::ack);
}

void selectInputSource(unsigned char choice) {
    const auto host = PictureServices::fetch({.control = true});
    if (!host) {
        console()->uart_printf(protocol::nak);
        return;
    }
    Tavo_Control* control = host->control;
    const HXL_INPUT_SOURCE_TYPE current = control->GetCurrentInputSource();
    // The choice comes straight from the frame, so it is checked before it indexes the table.
    if (choice >= protocol::inputSourceOfChoice.size()) {
        console()->uart_printf(protocol::nak);
        return;
    }
    const HXL_INPUT_SOURCE_TYPE target = inputSource(protocol::inputSourceOfChoice[choice]);
    // Choosing the source that is already active causes no switch but is still acknowledged, so
    // the command can be repeated.
    if (current != target) control->SetInputSource(target, 1, 0, 0, 0, 0);
    console()->uart_printf(protocol::ack);
}

void runCustomerDatabaseAction() {
    // The cast gives null both when there is no database and when it is of another type, so one
    // test covers both.
    auto* database = dynamic_cast<Tavo_System_Database_DVB_Customer*>(Tavo_Control::GetTavoSystemDatabase());
    // Without the DVB customer database the action cannot run; acknowledging it would
    // tell the station that it did.
    if (database == nullptr) {
        console()->uart_printf(protocol::nak);
        return;
    }
    database->CustomerDatabaseAction();
    console()->uart_printf(protocol::ack);
}

// Stores the chosen colour temperature in the current mode of the current source, replies, and
// then applies the stored setting to the picture service.
void setColorTemperature(unsigned char choice) {
    const auto host = PictureServices::fetch({.control = true, .database = true, .picture = true});
    if (!host) {
        console()->uart_printf(protocol::nak);
        return;
    }
    Tavo_System_Database* database = host->database;
    HXL_INPUT_SOURCE_TYPE current = host->control->GetCurrentInputSource();
    ST_PICTURE_MODE_SETTING record{};
    database->ReadPictureModeRecord(&record, &current);
    ST_PICTURE_MODE_ITEM* mode = currentPictureMode(record);
    // With an index outside the record there is no entry to change, so the command ends before
    // anything is written or applied.
    if (mode == nullptr) {
        console()->uart_printf(protocol::nak);
        return;
    }
    if (choice < protocol::colourTemperatureOfChoice.size()) {
        // The mode pointer leads into the local record, so this assignment changes what the next
        // line writes back.
        mode->eColorTemp = static_cast<std::uint32_t>(protocol::colourTemperatureOfChoice[choice]);
        database->WritePictureModeRecord(&record, &current);
        // The reply text is picked by the same choice, and it is passed as an argument so that its
        // characters are not read as a format.
        console()->uart_printf("%s", protocol::colourTemperatureAck[choice]);
    } else {
        console()->uart_printf(protocol::nak);
    }
    // Re-applied also after a refusal, so the panel always shows what is stored.
    Tavo_Picture::COLOR_TEMPERATURE colorTemp = colorTemperatureOf(*mode);
    HXL_PQL_COLOR_TEMPEX_DATA words{};
    // The words are fetched by the mode's colour temperature as it now stands: the new one after
    // an accepted choice, the old one after a refusal.
    database->GetColorTempExRecord(&words, &colorTemp, current);
    host->picture->SetColorTemperatureEx(&words);
}

// Works on the fixed source's record even when another source is showing, then switches the
// picture service itself.
void setCustomerPictureMode() {
    const auto host = PictureServices::fetch({.database = true, .picture = true});
    if (!host) {
        console()->uart_printf(protocol::nak);
        return;
    }
    HXL_INPUT_SOURCE_TYPE target = customerModeSource;
    ST_PICTURE_MODE_SETTING record{};
    host->database->ReadPictureModeRecord(&record, &target);
    // The old index is replaced without being used, so one out of range needs no check here. The
    // new index lies within the ten modes, so currentPictureMode accepts it afterwards.
    record.u32CurrentMode = 1;
    host->database->WritePictureModeRecord(&record, &target);
    host->picture->SetCustomer();
    console()->uart_printf(protocol::ack);
}

}  // namespace

// Expects a frame whose marker, length and sum have been checked, and runs it only once the
// protocol is unlocked; UART_ExecTestCommand sees to both.
void Tavo_Picture_Customer::WhiteBalance_Debug(unsigned char* frame) {
    using enum protocol::Command;
    const auto command = static_cast<protocol::Command>(frame[2]);
    const unsigned char a = frame[3];
    // Read before the command is known, so the buffer needs five readable bytes even when the
    // frame is only four long.
    const unsigned char b = frame[4];
    switch (command) {
        case Ping:
        case Nop:
            console()->uart_printf(protocol::ack);
            break;
        case WhiteBalanceRead:
            reportWhiteBalance();
            break;
        case WhiteBalanceStep:
            // The first operand selects the word and the second is the relative code.
            replyByResult(WhiteBalance_Adjust_Value(a, b));
            break;
        case InputSource:
            selectInputSource(a);
            break;
        case DatabaseAction:
            runCustomerDatabaseAction();
            break;
        case ColourTemperature:
            setColorTemperature(a);
            break;
        case PictureMode:
            setCustomerPictureMode();
            break;
        case WhiteBalanceSet: {
            // The first operand packs three fields: source in bits 7 and 6, type in bits 5 and 4,
            // selector in the low four. For 0x92 the high nibble is 9, which gives source index 8,
            // type 1 and selector 2; a second operand of 100 then sets that word to 800.
            const auto high = static_cast<unsigned char>(a >> 4);
            replyByResult(WhiteBalance_Adjust_Value_Debug(high & 0x0C, high & 0x03, a & 0x0F, b));
            break;
        }
        case Backlight:
            replyByResult(BackLight_Adjust_Value(a, b));
            break;
        default:  // the unlock command and every id outside the set
            console()->uart_printf(protocol::nak);
            break;
    }
}
