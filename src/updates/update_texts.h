/*
 * Holds the fixed Dutch titles, messages and button labels of the update dialogs as constexpr
 * string views. It also declares the two messages that embed a version, which are built at run
 * time.
 */
#pragma once
// The Dutch texts of the update dialogs.

#include <string>
#include <string_view>

namespace quorvel::updates {

inline constexpr std::string_view kNoUpdateTitle = "Geen update";
inline constexpr std::string_view kCheckFailedTitle = "Controleren mislukt";
// The check flow shows this for every check failure, whatever the error, so the text gives no
// specific cause.
inline constexpr std::string_view kCheckFailedMessage =
    "Controleren op updates is niet gelukt. Controleer je internetverbinding en probeer het "
    "later opnieuw.";
// Download and install failures share this title, and the message beneath it tells the two apart.
inline constexpr std::string_view kUpdateFailedTitle = "Bijwerken mislukt";
inline constexpr std::string_view kDownloadFailedMessage =
    "De nieuwe versie kon niet worden gedownload. Probeer het later opnieuw.";
inline constexpr std::string_view kInstallFailedMessage =
    "De nieuwe versie kon niet worden geïnstalleerd.";
inline constexpr std::string_view kUpdateInstalledTitle = "Nieuwe versie beschikbaar";
inline constexpr std::string_view kRestartNowLabel = "Nu herstarten";
// Choosing this label leaves the installed version for the next start.
inline constexpr std::string_view kLaterLabel = "Later";
// A program installed by the system's package manager never updates itself.
inline constexpr std::string_view kPackageManagedTitle = "Updates via pakketbeheer";
// This text is used when the system's package manager owns the installation.
inline constexpr std::string_view kPackageManagedMessage =
    "Quorvel is op deze computer geïnstalleerd met het pakketbeheer van je systeem. Updates "
    "van Quorvel krijg je daarom via het pakketbeheer, samen met de andere software-updates.";

std::string no_update_message(std::string_view running_version);
std::string restart_message(std::string_view new_version);

}  // namespace quorvel::updates
