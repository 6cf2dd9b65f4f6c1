import cleaning from './pocavel-cleaning.png';
import complete from './pocavel-complete.png';
import ghost from './pocavel-ghost.png';
import switchOff from './switch-off.png';
import switchOn from './switch-on.png';

export const images = { ghost, cleaning, complete, switchOn, switchOff };
