#pragma once
// What the stage's controllers ask of the stage's and the character's state; each is false
// while the controller it asks about is absent (a scene without it, or after it died).

namespace ak {

// The stage is in play: enemies walk, the character moves.
bool StagePlaying();

// The character has died. One killed while the age changes (enemies still hit then) stays
// dead: the change neither revives it nor resumes play behind the game-over popup.
bool CharacterDead();

}  // namespace ak
