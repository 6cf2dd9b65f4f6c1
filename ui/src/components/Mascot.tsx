import { images } from '../assets/images';

export function Mascot({ floating = false, size = 120, alt = '' }: { floating?: boolean; size?: number; alt?: string }) {
  return (
    <img
      className={floating ? 'mascot floating' : 'mascot'}
      src={images.ghost}
      width={size}
      height={size}
      alt={alt}
      draggable={false}
    />
  );
}
