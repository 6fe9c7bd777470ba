// Handing a file the page built to the browser's download. The desktop
// host's web view saves it like any other link, so every export goes this
// one way.

/** Saves `data` as `fileName`; the object URL is released once the click has been handled. */
export function downloadFile(fileName: string, data: BlobPart, type: string): void {
  const url = URL.createObjectURL(new Blob([data], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}
