/*
 * Executes one command text at a time against a list of open devices, each owned by the
 * interpreter and found by its alias. Execute parses the text without the lock, then holds mutex_
 * while Run looks up the device and acts on it, and copies the reply out after releasing the lock.
 * The private methods take no lock themselves and rely on Execute holding it.
 */
#include "platform/media/mci_interpreter.h"

#include <algorithm>
#include <cstring>

using namespace legacy;

MCIERROR WriteMciReply(const std::string &text, char *reply, uint16_t replySize) {
    if (reply == nullptr || replySize == 0) return 0; // the caller asked for no reply
    // One byte is kept for the terminator; replySize is at least 1 here, so this cannot wrap. With
    // replySize 5, "playing" becomes "play" and the overflow code is returned.
    const size_t fits = std::min<size_t>(text.size(), replySize - 1u);
    std::memcpy(reply, text.data(), fits);
    reply[fits] = '\0';
    return fits == text.size() ? 0 : MCIERR_PARAM_OVERFLOW;
}

// No lock is taken here, so no Execute call may still be running.
MciInterpreter::~MciInterpreter() {
    // Devices stop their playback threads as they go.
    devices_.clear();
}

MCIERROR MciInterpreter::Execute(const char *command, char *reply, uint16_t replySize) {
    // Cleared before anything can fail, so that a caller who ignores the error code reads an empty
    // string, not old contents.
    if (reply != nullptr && replySize != 0) reply[0] = '\0';
    if (command == nullptr) return MCIERR_MISSING_COMMAND_STRING;
    const MciParseResult parsed = ParseMciCommand(command);
    if (parsed.error != 0) return parsed.error;
    std::string replyText;
    MCIERROR error = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        error = Run(parsed.command, replyText);
    }
    if (error != 0) return error;
    return WriteMciReply(replyText, reply, replySize);
}

// The pointer is borrowed from devices_ and must not be kept beyond the locked command, since a
// close destroys the device.
MciDevice *MciInterpreter::Find(const std::string &alias) {
    for (auto &entry : devices_) {
        if (SameMciWord(entry.first, alias)) return entry.second.get();
    }
    return nullptr;
}

MCIERROR MciInterpreter::Open(const MciCommand &command) {
    // The word "all" is reserved because Close takes it to mean the whole list. This also catches
    // a file named all opened without an alias.
    if (SameMciWord(command.alias, "all")) return MCIERR_DUPLICATE_ALIAS;
    if (Find(command.alias) != nullptr) return MCIERR_DUPLICATE_ALIAS;
    std::unique_ptr<MciDevice> device;
    if (const MCIERROR error = opener_(command.element, command.deviceType, device)) return error;
    // Refusing a null device here keeps null entries out of the list, so a null from Find can only
    // mean an unknown alias.
    if (device == nullptr) return MCIERR_HARDWARE;
    devices_.emplace_back(command.alias, std::move(device));
    return 0;
}

MCIERROR MciInterpreter::Close(const std::string &alias) {
    if (SameMciWord(alias, "all")) {
        // Closing all succeeds even when nothing is open, unlike closing an unknown alias.
        devices_.clear();
        return 0;
    }
    const auto found = std::find_if(devices_.begin(), devices_.end(),
                                    [&](const auto &entry) { return SameMciWord(entry.first, alias); });
    if (found == devices_.end()) return MCIERR_INVALID_DEVICE_NAME;
    devices_.erase(found);
    return 0;
}

MCIERROR MciInterpreter::Run(const MciCommand &command, std::string &replyText) {
    // Open and Close are handled before the lookup: a new alias has no device yet, and "all"
    // matches none.
    if (command.verb == MciVerb::Open) return Open(command);
    if (command.verb == MciVerb::Close) return Close(command.alias);
    MciDevice *device = Find(command.alias);
    if (device == nullptr) return MCIERR_INVALID_DEVICE_NAME;
    switch (command.verb) {
    case MciVerb::Set:
        // Milliseconds is the only time format, and the one a device starts with.
        if (command.tempo) return device->SetTempo(*command.tempo);
        return 0;
    case MciVerb::Status:
        switch (command.statusItem) {
        case MciStatusItem::Length: replyText = std::to_string(device->LengthMs()); return 0;
        case MciStatusItem::Position: replyText = std::to_string(device->PositionMs()); return 0;
        case MciStatusItem::Mode: replyText = device->Mode(); return 0;
        // Reaching this point means the alias was found, and an open device counts as ready.
        case MciStatusItem::Ready: replyText = "true"; return 0;
        case MciStatusItem::Tempo: {
            uint32_t bpm = 0;
            if (const MCIERROR error = device->Tempo(bpm)) return error;
            replyText = std::to_string(bpm);
            return 0;
        }
        }
        return MCIERR_UNRECOGNIZED_KEYWORD;
    case MciVerb::Play: return device->Play(command.from, command.to);
    case MciVerb::Stop: return device->Stop();
    case MciVerb::Pause: return device->Pause();
    case MciVerb::Resume: return device->Resume();
    // For "seek a to end" the time is empty and passed as 0; toEnd tells the device to disregard
    // it.
    case MciVerb::Seek: return device->Seek(command.toStart ? 0 : command.to.value_or(0), command.toEnd);
    case MciVerb::Open:
    case MciVerb::Close: break;
    }
    return MCIERR_UNRECOGNIZED_COMMAND;
}
