/*
 * Builds the two update-dialog texts that embed a version by joining the Dutch sentences around
 * it.
 */
#include "updates/update_texts.h"

namespace quorvel::updates {

std::string no_update_message(std::string_view running_version) {
  return "Je gebruikt de nieuwste versie van Quorvel (" + std::string(running_version) + ").";
}

std::string restart_message(std::string_view new_version) {
  return "Nieuwe versie beschikbaar \u2013 nu herstarten?\n\nQuorvel " + std::string(new_version) +
         " staat klaar. Werk je liever eerst iets af? Kies dan Later; "
         "bij de volgende start gebruik je de nieuwe versie.";
}

}  // namespace quorvel::updates
