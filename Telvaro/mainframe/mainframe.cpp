// The main window's library; its forms and logic come with the main window.
